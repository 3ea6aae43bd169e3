#pragma once
// The session controller and the window's content: owns every working part,
// decides when the artist is in a session, and drives all periodic work from
// one 20 Hz timer. Message thread, except where a member says otherwise.

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "base/Config.h"
#include "platform/Settings.h"
#include "protocol/RelayClient.h"
#include "protocol/SessionMessages.h"
#include "protocol/TrackState.h"
#include "audio/Engine.h"
#include "beat/BeatDecoder.h"
#include "beat/BeatUdpReceiver.h"
#include "beat/Resampler.h"
#include "songs/Songs.h"
#include "takes/PieceBuilder.h"
#include "takes/TakeOutbox.h"
#include "takes/TakeWriter.h"
#include "takes/WaveformTimeline.h"
#include "voice/VoiceChat.h"
#include "ui/ArtistModel.h"
#include "session/ModelRules.h"
#include "ui/ArtistView.h"

#include <mutex>

#include <map>
#include <optional>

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
    yb::Songs::Song offeredHere();
    void fileTakesInSong();
    void useSong (const yb::Songs::Song& song, bool createdForSession);
    void nameSong (const juce::String& name);
    void endSongSession();
    // The song question's answers: this is the offered song (or not), or
    // file the session's takes in the listed song of that index.
    void addToSong (bool yes);
    void moveToSong (int index);

    const Places places;

    juce::AudioDeviceManager deviceManager;
    juce::StringArray deviceNames;
    bool micAllowed = false;
    Engine engine;

    yb::SettingsFile settings;

    // Session strings and flags.
    juce::String sessionCode;
    juce::String sessionError;
    juce::String audioError;
    juce::String timingError;
    juce::String takeNotice;
    juce::String artistName;
    juce::String producerName;
    bool callNoticeShown = false;
    yb::CallNotice callNotice;
    double loopStart = 0.0;
    double loopLength = 0.0;
    bool liveSession = false;
    bool producerSeen = false;
    std::atomic<bool> producerHere { false };

    std::unique_ptr<yb::PieceBuilder> builder; // only while a take records or finishes

    // Used under beatLock only.
    yb::BeatDecoder beatDecoder;

    yb::TakeOutbox outbox;
    int takeNumber = 0;
    int32_t takeId = 0;
    int32_t pieceSeq = 0;
    int takesRecorded = 0;
    bool producerTakesFlac = false;
    bool producerNumbersTakes = false;
    bool takesUncompressed = false;

    // Its callbacks run on the UDP thread.
    yb::BeatUdpReceiver beatReceiver;

    // Guards the beat decoder, the resampler, every write into the playback
    // queue and the beat-path fields below; the message and UDP threads take
    // it, and never while calling the relay client or the view.
    std::mutex beatLock;
    std::atomic<bool> beatViaUdp { false };
    double beatStallSince = -1.0;
    double lastBeatMessage = yb::UdpLink::never;
    double lastFreshBeatAsk = yb::UdpLink::never;
    std::atomic<int> beatRestarts { 0 };
    yb::Resampler beatResampler;
    std::vector<yb::Piece> playedPieces; // since the last tick, at most maxPlayedPieces
    static constexpr size_t maxPlayedPieces = 2000;

    juce::int64 recordedSamples = 0;
    bool stopPending = false;

    yb::TakeWriter takeWriter;

    yb::Songs songs { places.takesFolder };
    std::optional<yb::Songs::Song> currentSong;
    std::optional<yb::Songs::Song> offeredSong;
    std::vector<yb::Songs::Song> songList;
    juce::String songSource;
    juce::String songTitle;
    bool songCreatedForSession = false;
    bool songAsked = false;
    int songQuestion = 0; // 0 none, 1 is this the offered song, 2 name a new song
    std::function<void()> afterStop;
    juce::uint32 songAskDeadline = 0; // millisecond counter; 0 while not due

    int tickCount = 0;
    int rejoinTicks = 0;
    bool connectPending = false;
    juce::String boothCode;
    juce::String sessionId;
    yb::TrackState trackState;
    int startBar = 1;
    bool transportAllowed = false;
    bool resumeFlag = false;

    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    juce::ThreadPool pool { 1 };

    // The beat's current tempo and time signature, from the pieces played.
    double beatBpm = 120.0;
    int beatNumerator = 4;
    int beatDenominator = 4;
    bool beatPlaying = false;
    double playStartPpq = 0.0;
    float micLevel = 0.0f;
    float voiceLevel = 0.0f;
    std::map<juce::String, yb::WaveformTimeline> activity; // the producer's tracks by name
    double activityPpq = -1.0;                            // last position recorded, -1 for none

    yb::VoiceChat voice;

    yb::ArtistView view;

    yb::RelayClient relay { "artist" };

private:
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    juce::StringArray currentDeviceNames();
    void installRelayCallbacks();
    void installViewCallbacks();
    void showSettingsInView();
    yb::ArtistModel gatherModel();
    void readSettings();
    void readEngineSettings();

    void lookUpBooth (const juce::String& code);
    void boothAnswered (const juce::String& code, int status);
    void rejoinIfClosed();

    void sendToProducer (const juce::MemoryBlock& block);
    void sendHello();
    void closeRelay();
    void forgetProducer();

    void installBeatCallbacks();
    void beatPiece (const juce::MemoryBlock& block, bool viaUdp);
    bool stalled (bool produced, bool freshStart, double nowMs);
    void playBeatPiece (const yb::Piece& piece);
    void endBeat();
    void flushBeat();
    void restartBeatStream();
    void startUdp (const juce::String& host, int port, const juce::MemoryBlock& ticket);
    void tryDirectPath (const juce::MemoryBlock& key, const std::vector<yb::RelayClient::Address>& addresses);
    void notePlayedBeat();
    void installTakeCallbacks();
    void startTake();
    void stopTake();
    void onPiece (yb::Piece&& piece);
    void drainBlocks();
    void finishTake();
    juce::MemoryBlock takeMessage (juce::MemoryBlock inner, int32_t sequence) const;
    bool recordingOrFinishing() const { return engine.recording || stopPending; }
};
