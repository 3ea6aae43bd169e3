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
#include "beat/StoredBeatFeed.h"
#include "cloud/AccountClient.h"
#include "cloud/CloudSync.h"
#include "cloud/CloudTake.h"
#include "platform/Settings.h"
#include "platform/UserFolders.h"
#include "protocol/RelayClient.h"
#include "protocol/SessionMessages.h"
#include "protocol/TrackState.h"
#include "session/BoothLookup.h"
#include "takes/BoothOutbox.h"
#include "session/LiveSession.h"
#include "session/LossWatch.h"
#include "session/ModelRules.h"
#include "songs/SongFiling.h"
#include "takes/Recorder.h"
#include "takes/TakeLanes.h"
#include "ui/ArtistModel.h"
#include "ui/ArtistView.h"
#include "voice/VoiceChat.h"

#include <atomic>
#include <map>
#include <set>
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
        juce::File settingsFile = yb::defaultSettingsFile();
        juce::String relayUrl = yb::relayUrl;
        juce::String apiUrl = yb::apiUrl;
        juce::File takesFolder = yb::userMusicFolder().getChildFile ("Yarrowby/My Takes");
    };

    // A start or stop asked of the producer's host and not yet seen in the beat.
    struct PendingTransport
    {
        bool transportPending = false;
        bool pendingPlay = false;
        juce::uint32 transportDeadline = 0; // millisecond counter
    };

    MainComponent();
    explicit MainComponent (const Places& places);
    ~MainComponent() override;

    void resized() override;

    // Joining and leaving.
    void connect (const juce::String& text);
    void joinLive();
    void leave();
    // Enters the cloud session the service described, with its beat.
    void enterBooth (const yb::Booth& booth, std::shared_ptr<const yb::StoredBeat> storedBeat);

    // Playback: the play and stop buttons, and the bar playback starts from
    // (the playhead dragged in the song view).
    void transport (bool start);
    void requestStartBar (int bar);
    // Keeps the playback queue a second ahead from the stored beat; every tick.
    void feedStoredBeat();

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

    // What the producer learns of the connection: the report of the cushion
    // and the cut-outs (each second, and at once after a cut-out, which also
    // tells the artist where the beat skipped), and the statistics for the
    // relay (every 10 s).
    void reportConnection();
    void sendStats();

    // Producer invites: asked for every 5 s while signed in and idle; the
    // newest one is shown until it is accepted, declined or its producer
    // stopped.
    void askForInvites();
    // Tells the service the shown invite was dealt with, and forgets it.
    void answerInvite();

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

    // Voice chat: joins the room of the producer's invitation under the
    // artist's name; the room is left with the session (closeRelay).
    void joinVoice (const yb::VoiceInvite& invite);

    // Cloud-session takes: written to the outbox folder when they end, and
    // uploaded from there one file at a time, every 2 seconds at most.
    juce::File boothOutbox() const;
    // The current take's name in that folder: the session code, the take's
    // number and its id in hexadecimal ("K7PDM2QF-take-7-1f3a9c2e").
    juce::String boothTakeName() const;
    void saveBoothTake();
    void sendBoothTakes();
    const yb::BoothOutbox& boothTakes() const { return boothUploads; }

    // Timing: the artist's timing test, started and stopped from its sheet;
    // each tick first judges a finished test, then sets the round trip the
    // engine files takes by: the one measured for this device, else the
    // device's own estimate.
    struct Timing
    {
        int latencyEstimate = 0;       // the device's output + input latency, in samples
        bool latencyMeasured = false;  // the stored measurement is for the device in use
        juce::String testDevice;       // the device a test started on; empty once judged or stopped
    };
    void startTiming (bool claps);
    void stopTiming();
    void finishTest();
    void updateLatency();
    // Output and input device, rate and block size: a measurement holds for
    // exactly this set-up. Empty without a device.
    juce::String deviceKey() const;
    const Timing& timing() const { return timingState; }

    // Songs: which song this session's takes are filed in.
    void askSong (const juce::String& source, const juce::String& name);
    void useSong (const yb::Songs::Song& song, bool createdForSession);
    void nameSong (const juce::String& name);
    void endSongSession();
    // The song question's answers: this is the offered song (or not), or
    // file the session's takes in the listed song of that index.
    void addToSong (bool yes);
    void moveToSong (int index);

    // Cloud backup: starts a run when the account is ready and no session
    // or take is on; the takes sheet's downloads; a run asked to end at its
    // next check (sign-out, joining, a cloud session).
    void backUp();
    void downloadCloudTakes (const juce::StringArray& stems);
    void stopBackup();
    const yb::CloudSync& cloudSync() const { return cloud; }

    // The cloud's takes for the takes sheet: the records rebuilt from the
    // backup's listing; one played from the cloud (or from disk), a second
    // click stopping it; one deleted from the cloud, audio then sidecar.
    void readCloudList();
    void playCloudTake (const juce::String& stem);
    void stopCloudTake();
    void deleteCloudTake (const juce::String& stem);

    // Take lanes: plays a lane back in time with its beat, or stops it.
    void listen (int lane);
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
    yb::AccountClient& accountClient() { return account; }
    // The producer's welcome arrived on the current connection; read by the
    // UDP thread too.
    bool producerIsHere() const { return producerHere.load(); }
    int ticks() const { return tickCount; }
    // The booth lookup of the last connect is still under way.
    bool lookupPending() const { return connectPending; }
    bool microphoneAllowed() const { return micAllowed; }
    // The cloud session's beat; null in a live session.
    const yb::StoredBeat* cloudBeat() const { return storedBeat.get(); }
    const yb::StoredBeatFeed& storedBeatFeed() const { return feed; }
    int playbackStartBar() const { return startBar; }
    const PendingTransport& pendingTransport() const { return pending; }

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
    // The takes sheet's sentence about cloud takes.
    juce::String cloudMessage;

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
        // The snapshots handed to the views, kept while nothing in them changes.
        std::shared_ptr<const std::vector<yb::TrackInfo>> tracks;
        std::shared_ptr<const yb::ArtistModel::TrackActivity> trackActivity;
    };

    // The connection report's and the loss check's bookkeeping.
    struct ConnectionWatch
    {
        int reportTicks = 0;
        int lossTicks = 0;
        int lastCutOuts = 0; // the queue's cutOuts at the last report
        int skipBar = 0;     // where the beat last skipped, counted from 1; 0 before any skip
        int skipTake = 0;    // the take being recorded then, else 0
    };

    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    juce::StringArray currentDeviceNames();
    void installRelayCallbacks();
    void installBeatCallbacks();
    void installTakeCallbacks();
    void installViewCallbacks();
    void installAccountCallbacks();
    void pollAccount();
    void fillAccount (yb::ArtistModel& m) const;
    // Opens the microphone towards the voice room only while no take records
    // or waits to reach the producer, and the artist is not muted.
    void gateVoice (bool recording, int piecesToGo, bool muted);
    void fillVoice (yb::ArtistModel& m, juce::uint32 now);
    void fillTracks (yb::ArtistModel& m);
    void installInviteCallbacks();
    void pollInvites();
    void invitesAnswered (int round, const juce::String& askedWith, int status, const juce::var& json);
    void acceptInvite();
    void stopInvites();
    void forgetInvite();
    void installLaneCallbacks();
    void installBackupCallbacks();
    void installCloudTakeCallbacks();
    const yb::CloudTake* cloudTake (const juce::String& stem) const;
    void cloudTakeLoaded (const juce::String& stem, std::unique_ptr<Engine::Listen> listen);
    void cloudTakeDeleted (const juce::String& stem, bool gone);
    void fillCloudTakes (yb::ArtistModel& m);
    bool cloudReady() const;
    void watchBackup();
    void fillBackup (yb::ArtistModel& m) const;
    void drawPlayedBeat();
    void showSettingsInView();
    yb::ArtistModel gatherModel();
    void readSettings();
    void readEngineSettings();

    void lookUpBooth (const juce::String& code);
    void boothAnswered (const juce::String& code, const yb::BoothAnswer& answer);
    void rejoinIfClosed();
    void noteProducerSeen();

    // True when the relay has joined and its socket took the message.
    bool sendToProducer (const juce::MemoryBlock& block);
    void sendHello();
    void closeRelay();

    void watchConnection();
    void checkLoss();
    void noteSkip();
    // A fresh loss watch that counts from the UDP receiver's totals as they stand.
    yb::LossWatch startingLossWatch() const;
    // The voice chat's state as the statistics send it.
    int voiceState() const;

    void restartBeatStream();
    void startUdp (const juce::String& host, int port, const juce::MemoryBlock& ticket);
    void tryDirectPath (const juce::MemoryBlock& key, const std::vector<yb::RelayClient::Address>& addresses);
    void startTake();
    void stopTake();
    void startBoothTake();
    void finishBoothTake();
    void boothTakeSent (const juce::File& file, int status);

    void stopStoredBeat();
    void dropStoredBeat();
    void playStoredBeat (bool start);
    void requestTransport (bool start);
    double barStart (int bar) const;

    yb::BeatPath beat { engine.queue, engine.sampleRate, beatReceiver };
    yb::Recorder takes { engine, places.takesFolder };
    yb::SongFiling songs { places.takesFolder, takes };
    yb::TakeLanes lanes { engine, takes };
    std::map<juce::String, juce::File> localTakeIndex; // take file names without extension
    int localTakeRound = 0;                            // counts the index's renewals
    yb::LiveSession live;
    Timing timingState;
    yb::AccountClient account { settings, "artist", places.apiUrl };
    // Held by the backup thread and by song filing while either changes the
    // song folders.
    juce::CriticalSection songFolders;
    yb::CloudSync cloud { places.takesFolder, songFolders };
    struct BackupMemory
    {
        bool wasReady = false;  // the account was ready for backup at its last change
        int wantedBefore = 0;   // downloads wanted at the last tick
    } backup;
    struct CloudTakesMemory
    {
        std::shared_ptr<const std::vector<yb::CloudTake>> list; // replaced, never changed
        int generation = 0;  // of the listing last read
        int localRound = 0;  // of the local index last read
        juce::String playing, loading;
        std::shared_ptr<std::atomic<bool>> cancelLoad; // ends the fetch under way
        juce::StringArray deleting;
        std::set<juce::String> deleted; // for the rest of the run: a stale listing brings none back
    } cloudTakes;

    // The invite shown; an empty code means none.
    int inviteId = 0;
    juce::String inviteProducer;
    juce::String inviteCode;
    bool invitesInFlight = false;
    // Counts the times the shown invite was dealt with or forgotten, so that
    // a list asked for before then cannot bring it back.
    int inviteRound = 0;

    juce::StringArray deviceNames;
    bool micAllowed = false;
    std::atomic<bool> producerHere { false };
    bool connectPending = false;
    int tickCount = 0;
    int startBar = 1;
    bool resumeFlag = false;
    PendingTransport pending;
    std::shared_ptr<const yb::StoredBeat> storedBeat;
    bool boothIsAudio = false;
    yb::StoredBeatFeed feed;
    ViewMemory memory;
    ConnectionWatch connection;
    yb::LossWatch lossWatch;

    // The take under way belongs to a cloud session, under this code.
    bool boothTake = false;
    juce::String boothTakeCode;
    // A pack session's take as the producer's plug-in would have had it.
    std::vector<juce::MemoryBlock> boothMessages;
    yb::BoothOutbox boothUploads { places.takesFolder.getChildFile (".to-send") };

    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    // Set on the way out: a service call under way ends within a second.
    std::shared_ptr<std::atomic<bool>> quitting = std::make_shared<std::atomic<bool>> (false);
    std::shared_ptr<juce::ThreadPool> pool = std::make_shared<juce::ThreadPool> (1); // outlives the controller while a job runs
    // Uploads of cloud-session takes, which may take minutes, apart from the
    // lookups of the other pool.
    std::shared_ptr<juce::ThreadPool> uploadPool = std::make_shared<juce::ThreadPool> (1);
};
