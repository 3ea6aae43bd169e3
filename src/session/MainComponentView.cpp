// The view model: what the views show, gathered on every tick, with the few
// sentences that depend on several parts at once; and the view's requests.

#include "session/MainComponent.h"

#include "session/ModelRules.h"

namespace
{
// The held meter level is multiplied by this on each model update, so a peak of 1.0 falls to 0.85,
// 0.72 and 0.61 over the next three unless a louder one arrives.
constexpr float meterDecay = 0.85f;
} // namespace


void MainComponent::updateView()
{
    view.setModel (gatherModel());
    // The view has drawn, or asked to draw, the timelines as they stand: the
    // next model's changes start from here.
    live.mainMix.forgetChanges();
    for (auto& [name, timeline] : live.activity)
        timeline->forgetChanges();
}

// Building the model is more than reading: it empties the peak meters, drops an expired transport
// request, sets the microphone's gate and remembers whether the beat played. A second call in the
// same tick would find the peaks already taken and the start of playback already noted.
yb::ArtistModel MainComponent::gatherModel()
{
    yb::ArtistModel m;

    using State = yb::LiveSession::State;
    m.cloudSession = storedBeat != nullptr;
    m.boothTakesSending = boothUploads.pending();
    // A cloud session has no live connection to show, so a loaded stored beat alone counts as
    // being in session.
    m.inSession = live.state == State::inSession || m.cloudSession;
    m.connecting = connectPending || live.state == State::waitingForProducer;

    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        const auto setup = deviceManager.getAudioDeviceSetup();
        m.outputDevice = setup.outputDeviceName;

        // The set-up can name an input while no input channel is open, so the name is shown only
        // when the device really records. Otherwise it stays empty.
        if (device->getActiveInputChannels().countNumberOfSetBits() > 0)
            m.inputDevice = setup.inputDeviceName;
    }

    // A test counts as running until the next tick has judged it, so that
    // one ending after this tick's judging does not show as a success.
    m.testRunning = engine.testRunning || engine.testDone || timingState.testDevice.isNotEmpty();
    m.timingFailed = timingError.isNotEmpty();
    m.latencyLine = yb::latencyLine (engine.latencySamples, engine.sampleRate, m.testRunning,
                                     timingState.latencyMeasured);
    m.latencyCaps = yb::latencyCaps (engine.latencySamples, engine.sampleRate);
    // Only one line is shown, the first that isn't empty in this order, so an audio error hides a
    // take notice until it is cleared.
    m.problem = yb::firstProblem (audioError, live.sessionError, timingError, takeNotice);
    m.bluetooth = yb::soundsLikeBluetooth (m.outputDevice, m.inputDevice);

    if (m.testRunning)
        m.testClick = yb::testClickFor (engine.testPosition, engine.testPeriod, engine.testClicks);

    fillAccount (m);
    m.inviteFrom = inviteProducer;
    fillBackup (m);
    fillCloudTakes (m);

    auto& queue = engine.queue;
    const auto& trackState = live.trackState;
    // Until the host has reported, it is taken to be playing, so a queue about to resume still
    // counts as a skip. Once it reports a stop, the gap is a real stop and not a skip.
    const bool hostSaysPlaying = trackState.hostReady ? trackState.hostPlaying : true;
    m.beatSkipped = queue.aboutToResume() && hostSaysPlaying;
    // A skip counts as playing. Otherwise each short gap would look like a stop and a new start,
    // and the start position noted below would move to the place of the gap.
    m.beatPlaying = queue.playing || engine.history.replaying || m.beatSkipped;

    // Compares this tick with the last one, so the playhead is noted only on the step from stopped
    // to playing. The stored flag must be overwritten after this test, or no start would be seen.
    if (m.beatPlaying && ! memory.beatPlaying)
        memory.playStartPpq = engine.playheadPpq;

    memory.beatPlaying = m.beatPlaying;

    const auto tempo = beat.tempo();
    m.bpm = tempo.bpm;
    m.numerator = tempo.numerator;
    m.denominator = tempo.denominator;
    m.songQuestion = (int) songs.question();
    m.songName = songs.current() ? songs.current()->folder.getFileName() : juce::String();
    m.offeredSong = songs.offered() ? songs.offered()->folder.getFileName() : juce::String();
    m.songTitle = songs.title();

    for (const auto& song : songs.list())
        m.songFolders.add (song.folder.getFileName());

    m.takeNumber = takes.takeNumber();
    m.takePiecesSent = takes.outbox().takePiecesSent;
    m.takesSent = takes.takesRecorded();
    m.takeSeconds = (double) takes.recordedSamples() / engine.sampleRate;
    m.piecesToGo = takes.outbox().takePiecesWaiting();
    m.takesUncompressed = takes.takesUncompressed();
    m.recording = engine.recording;
    m.muted = engine.micMuted;
    m.recordPosition = engine.playheadPpq;
    m.startBar = startBar;
    // While playing, this is where playback started, not the moving playhead. Stopped with a
    // resume due, it is the playhead where the beat halted, otherwise the chosen bar: bar 5 in 4/4
    // gives (5 - 1) * 4 * 4 / 4 = 16 quarter notes.
    m.position = memory.beatPlaying ? memory.playStartPpq
               : resumeFlag  ? engine.playheadPpq.load()
                             : barStart (startBar);

    m.transportAllowed = live.transportAllowed && trackState.hostReady;

    // Needs this tick's beatPlaying, and runs before the flag is copied into the model, so a
    // request the beat has just answered stops showing as waiting at once.
    if (pending.transportPending
        && yb::transportRequestExpired (m.beatPlaying, pending.pendingPlay, juce::Time::getMillisecondCounter(),
                                        pending.transportDeadline))
        pending.transportPending = false;

    m.transportPending = pending.transportPending;
    m.pendingPlay = pending.pendingPlay;
    m.metronome = engine.metronome;
    m.countIn = engine.countIn;
    m.countingIn = engine.countingIn;
    m.loopStart = live.loopStart;
    m.loopLength = trackState.hostReady ? live.loopLength : 0.0;
    m.projectKnown = trackState.hostReady;
    m.mutingAllowed = trackState.mutingAllowed && trackState.hostReady;

    // The exchange reads the peak and resets it in one step, so a peak the audio side writes in
    // between isn't lost. With 0.8 held and a new peak of 0.5 the meter shows 0.68; a peak of 0.9
    // would show at once.
    memory.micLevel = juce::jmax (memory.micLevel * meterDecay, engine.inputPeak.exchange (0.0f));
    memory.voiceLevel = juce::jmax (memory.voiceLevel * meterDecay, voice.voicePeak.exchange (0.0f));
    voice.micPeak = 0.0f;
    m.micLevel = memory.micLevel;
    m.voiceLevel = memory.voiceLevel;

    // The gate is set before the voice part is filled, because heardByProducer is read from
    // voice.sending and would otherwise be a tick late.
    gateVoice (m.recording, m.piecesToGo, m.muted);
    fillVoice (m, juce::Time::getMillisecondCounter());
    m.connectionLevel = (int) yb::connectionLevelFor (queue.level);
    // The same sum from which requestTransport works out how long to wait for the host's answer.
    m.beatDelaySeconds = queue.cushion() + 0.02;
    m.producerName = live.producerName;
    m.version = YB_APP_VERSION;

    // A pointer to the live timeline, not a copy, so the model is good only as long as that
    // timeline exists. Its change marks are cleared only after the view has taken the model.
    m.mainMix = &live.mainMix;
    const auto shown = lanes.ofSong (songs.current() ? songs.current()->id : juce::String());
    const auto listening = lanes.listening();
    // The listen index counts within the lanes of the song shown, not within all lanes. When the
    // lane being heard belongs to another song nothing matches, and the index keeps its default.
    for (size_t i = 0; i < shown.size(); ++i)
    {
        m.takeLanes.push_back (lanes.snapshot ((size_t) shown[i]));
        if (shown[i] == listening)
            m.listenIndex = (int) i;
    }

    m.listenPos = engine.listenPpq;
    fillTracks (m);
    return m;
}

// Puts the stored values into the controls without notifying, so filling them in isn't taken for
// the artist's own change and sent back through the callbacks below.
void MainComponent::showSettingsInView()
{
    view.nameField.setText (artistName, juce::dontSendNotification);
    view.codeField.setText (sessionCode.isNotEmpty() ? yb::formatCode (sessionCode) : juce::String(),
                            juce::dontSendNotification);
    view.metronomeSlider.setValue (engine.metronomeLevel, juce::dontSendNotification);
    view.songView.setTracksOpen (settings.getBoolValue (yb::settingsKeys::tracksOpen, false));
}

// Each callback captures this component, so it must outlive the view's use of them. Choices that
// are to last are written to the settings beside the engine; the mutes, the main mix switch and
// the headphone level change only the engine here.
void MainComponent::installViewCallbacks()
{
    view.onJoin = [this] (const juce::String& text) { connect (text); };
    view.onLeave = [this] { leave(); };
    view.onAudioSettings = [this] { showAudioSettings(); };
    view.onTimingStart = [this] (bool claps) { startTiming (claps); };
    view.onTimingStop = [this] { stopTiming(); };
    view.onMute = [this] (bool muted) { engine.micMuted = muted; };
    view.onMuteAll = [this] (bool muted) { engine.muteAll = muted; };
    // The view speaks of the mix being on, the engine of the beat being off, hence the negation.
    view.onMainMix = [this] (bool on) { engine.beatOff = ! on; };

    view.onMetronome = [this] (bool on)
    {
        engine.metronome = on;
        settings.setValue (yb::settingsKeys::metronome, on);
    };

    view.onCountIn = [this] (bool on)
    {
        engine.countIn = on;
        settings.setValue (yb::settingsKeys::countIn, on);
    };

    // The tidied name, not the typed text, is what the relay gets and the settings keep, so the
    // two agree.
    view.onName = [this] (const juce::String& text)
    {
        artistName = yb::tidyName (text);
        relay.name = artistName;
        settings.setValue (yb::settingsKeys::artistName, artistName);
    };

    view.onHeadphonesLevel = [this] (float level) { engine.volume = Engine::volumeForControl (level); };

    view.onMetronomeLevel = [this] (float level)
    {
        engine.metronomeLevel = level;
        settings.setValue (yb::settingsKeys::metronomeLevel, (double) level);
    };

    view.onRecord = [this] { toggleRecording(); };
    view.onAddToSong = [this] (bool yes) { addToSong (yes); };
    view.onMoveToSong = [this] (int index) { moveToSong (index); };
    view.onNewSong = [this] { songs.askForName(); };
    view.onNameSong = [this] (const juce::String& name) { nameSong (name); };

    view.onTakeQuality = [this] (bool uncompressed)
    {
        takes.setUncompressed (uncompressed);
        settings.setValue (yb::settingsKeys::takesUncompressed, uncompressed);
    };

    view.onPlay = [this] { transport (true); };
    view.onStop = [this] { transport (false); };
    view.onStartBar = [this] (int bar) { requestStartBar (bar); };
    // The lane the artist clicked, found again by what it is: the song may
    // have changed since the view was drawn.
    view.onListen = [this] (const yb::TakeLane& shown) { listen (lanes.find (shown)); };

    view.onTrackMute = [this] (const yb::TrackInfo& track, bool muted) { requestTrackMute (track, muted); };
    view.onTracksOpen = [this] (bool open) { settings.setValue (yb::settingsKeys::tracksOpen, open); };
}
