#pragma once
// The session controller and the window's content: owns every working part,
// decides when the artist is in a session, and drives all periodic work from
// one 20 Hz timer. Message thread, except where a member says otherwise.
//
// Its state lives in parts: the beat path (the producer's beat into the
// engine's queue), the recorder (takes to disk and to the producer), song
// filing, and the live session's facts, which joining and leaving reset in
// one assignment. Its own methods wire them together and carry the names the
// rest of the program knows them by.

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "audio/Engine.h"
#include "base/Config.h"
#include "beat/BeatPath.h"
#include "beat/BeatUdpReceiver.h"
#include "platform/Settings.h"
#include "protocol/RelayClient.h"
#include "protocol/TrackState.h"
#include "session/LiveSession.h"
#include "session/ModelRules.h"
#include "songs/SongFiling.h"
#include "takes/Recorder.h"
#include "takes/TakeLanes.h"
#include "ui/ArtistModel.h"
#include "ui/ArtistView.h"
#include "voice/VoiceChat.h"

#include <atomic>
#include <map>
#include <memory>

class MainComponent : public juce::Component,
                      private juce::Timer,
                      private juce::ChangeListener
{
public:
    // Where the controller keeps its settings and which relay and service it
    // talks to: the built-in ones, unless a test or tool names others.
    struct Places
    {
        juce::File settingsFile = yb::settingsOptions().getDefaultFile();
        juce::String relayUrl = yb::relayUrl;
        juce::String apiUrl = yb::apiUrl;
        juce::File takesFolder = juce::File::getSpecialLocation (juce::File::userMusicDirectory)
                                     .getChildFile ("Yarrowby/My Takes");
    };

    MainComponent();
    explicit MainComponent (const Places& places);
    ~MainComponent() override;

    void resized() override;

    // Joining and leaving.
    void connect (const juce::String& text);
    void joinLive();
    void leave();

    // The relay's binary messages: the welcome, then the producer's messages.
    void onMessage (const juce::MemoryBlock& block);
    void fromProducer (const juce::MemoryBlock& block);

    // The beat: offers a message to the beat path (the message thread for the
    // WebSocket, the UDP thread for UDP); true when it was a beat message,
    // handled or ignored.
    bool beatMessage (const juce::MemoryBlock& block, bool viaUdp);
    // Asks the producer to restart the beat from a clean start. Any thread.
    void askForFreshBeat();
    // The view's request to mute or unmute one of the producer's tracks.
    void requestTrackMute (const yb::TrackInfo& track, bool muted);

    // Gathers what the views show into a fresh model and hands it over; the
    // last step of every timer tick.
    void updateView();

    // The audio device: opened with the microphone permission's answer, and
    // reopened when the saved devices come back.
    void openAudio (bool micAllowed);
    void followDevices();
    void showAudioSettings();

    // Takes: started and stopped by the record button and the producer's
    // record command; the timer feeds the builder and finishes a stopped take.
    void toggleRecording();
    void recordActivity();
    void toProducerLater (juce::MemoryBlock message, int take, juce::int64 key);
    void sendOutbox();

    // Songs: which song this session's takes are filed in.
    void askSong (const juce::String& source, const juce::String& name);
    void useSong (const yb::Songs::Song& song, bool createdForSession);
    void nameSong (const juce::String& name);
    void endSongSession();
    // The song question's answers: this is the offered song (or not), or
    // file the session's takes in the listed song of that index.
    void addToSong (bool yes);
    void moveToSong (int index);

    // Take lanes: plays a lane back in time with its beat, or stops it.
    void listen (int lane);
    // A downloaded take as the engine plays it: the first channel at the
    // device's rate, untimed; nothing when it holds no audio. Any thread.
    static std::unique_ptr<Engine::Listen> decodeTake (const juce::MemoryBlock& bytes, double deviceRate);
    // Indexes the take files on disk by name, off the message thread.
    void findLocalTakes();
    const std::map<juce::String, juce::File>& localTakes() const { return localTakeIndex; }

    // The parts.
    yb::BeatPath& beatPath() { return beat; }
    yb::Recorder& recorder() { return takes; }
    const yb::Recorder& recorder() const { return takes; }
    yb::SongFiling& filing() { return songs; }
    const yb::SongFiling& filing() const { return songs; }
    const yb::TakeLanes& takeLanes() const { return lanes; }
    const yb::LiveSession& session() const { return live; }
    // The producer's welcome arrived on the current connection; read by the
    // UDP thread too.
    bool producerIsHere() const { return producerHere.load(); }
    int ticks() const { return tickCount; }
    // The booth lookup of the last connect is still under way.
    bool lookupPending() const { return connectPending; }
    bool microphoneAllowed() const { return micAllowed; }

    const Places places;

    juce::AudioDeviceManager deviceManager;
    Engine engine;
    yb::SettingsFile settings;
    yb::BeatUdpReceiver beatReceiver; // its callbacks run on the UDP thread
    yb::VoiceChat voice;
    yb::ArtistView view;
    yb::RelayClient relay { "artist" };

    // The status line's sentences other than the session's own.
    juce::String audioError;
    juce::String timingError;
    juce::String takeNotice;

    juce::String sessionCode;
    juce::String artistName;

private:
    // What the model remembers from one tick to the next.
    struct ViewMemory
    {
        bool beatPlaying = false;
        double playStartPpq = 0.0;
        float micLevel = 0.0f;
        float voiceLevel = 0.0f;
        yb::CallNotice callNotice;
    };

    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    juce::StringArray currentDeviceNames();
    void installRelayCallbacks();
    void installBeatCallbacks();
    void installTakeCallbacks();
    void installViewCallbacks();
    void installLaneCallbacks();
    void drawPlayedBeat();
    void showSettingsInView();
    yb::ArtistModel gatherModel();
    void readSettings();
    void readEngineSettings();

    void lookUpBooth (const juce::String& code);
    void boothAnswered (const juce::String& code, int status);
    void rejoinIfClosed();
    void noteProducerSeen();

    void sendToProducer (const juce::MemoryBlock& block);
    void sendHello();
    void closeRelay();

    void restartBeatStream();
    void startUdp (const juce::String& host, int port, const juce::MemoryBlock& ticket);
    void tryDirectPath (const juce::MemoryBlock& key, const std::vector<yb::RelayClient::Address>& addresses);
    void startTake();
    void stopTake();

    yb::BeatPath beat { engine.queue, engine.sampleRate, beatReceiver };
    yb::Recorder takes { engine, places.takesFolder };
    yb::SongFiling songs { places.takesFolder, takes };
    yb::TakeLanes lanes { engine, takes };
    std::map<juce::String, juce::File> localTakeIndex; // take file names without extension
    yb::LiveSession live;

    juce::StringArray deviceNames;
    bool micAllowed = false;
    std::atomic<bool> producerHere { false };
    bool connectPending = false;
    int tickCount = 0;
    int startBar = 1;
    bool resumeFlag = false;
    ViewMemory memory;

    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    juce::ThreadPool pool { 1 };
};
