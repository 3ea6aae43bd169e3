#include "session/MainComponent.h"

#include "platform/MicPermission.h"

#include <system_error>
#include <thread>

MainComponent::MainComponent() : MainComponent (Places {}) {}

MainComponent::MainComponent (const Places& p)
    : places (p),
      settings (p.settingsFile)
{
    engine.voice = &voice;
    deviceManager.addAudioCallback (&engine);

    yb::requestMicrophone ([safe = juce::Component::SafePointer<MainComponent> (this)] (bool allowed)
    {
        if (safe != nullptr)
            safe->openAudio (allowed);
    });

    installRelayCallbacks();
    installBeatCallbacks();
    installViewCallbacks();
    installTakeCallbacks();
    installAccountCallbacks();
    installInviteCallbacks();
    installLaneCallbacks();
    installBackupCallbacks();
    installCloudTakeCallbacks();

    songs.recoverAndTidy();

    readSettings();
    readEngineSettings();
    deviceManager.addChangeListener (this);
    showSettingsInView();
    addAndMakeVisible (view);
    setSize (view.getWidth(), view.getHeight());

    if (sessionCode.isNotEmpty())
        connect (sessionCode);

    startTimerHz (20);
}

MainComponent::~MainComponent()
{
    stopTimer();
    *alive = false;
    *quitting = true;
    // A take being fetched to play ends with the program, not at its deadline.
    if (cloudTakes.cancelLoad != nullptr)
        cloudTakes.cancelLoad->store (true);

    // A booth lookup may sit in a call to the service for up to a second
    // after it is told to quit, and its answer would now do nothing.
    // Quitting does not wait for it, and its thread is not killed in the
    // middle of the call either: the job holds copies of all it uses, and the
    // pool goes by itself once it is done.
    for (auto* each : { &pool, &uploadPool })
    {
        auto& workers = *each;
        workers->removeAllJobs (true, 0);

        try
        {
            if (workers->getNumJobs() > 0)
                std::thread ([finishing = std::move (workers)] { finishing->removeAllJobs (true, -1); }).detach();
        }
        catch (const std::system_error&)
        {
            // No thread to be had: the pool's own destructor waits, as it must.
        }
    }

    beatReceiver.stop(); // its thread reaches into members that go before it
    deviceManager.removeChangeListener (this);
    deviceManager.removeAudioCallback (&engine);
}

void MainComponent::readSettings()
{
    relay.who = settings.ensureInstallId();

    artistName = yb::tidyName (settings.getValue (yb::settingsKeys::artistName,
                                                  juce::SystemStats::getFullUserName()));
    relay.name = artistName;

    sessionCode = yb::cleanCode (settings.getValue (yb::settingsKeys::sessionCode));
}

void MainComponent::readEngineSettings()
{
    engine.metronome = settings.getBoolValue (yb::settingsKeys::metronome, true);
    engine.metronomeLevel = (float) settings.getDoubleValue (yb::settingsKeys::metronomeLevel, 0.45);
    engine.countIn = settings.getBoolValue (yb::settingsKeys::countIn, true);
    takes.setUncompressed (settings.getBoolValue (yb::settingsKeys::takesUncompressed, false));
}

void MainComponent::resized()
{
    view.setBounds (getLocalBounds());
}

void MainComponent::timerCallback()
{
    finishTest();
    updateLatency();
    rejoinIfClosed();
    noteProducerSeen();

    ++tickCount;
    pollAccount();
    pollInvites();
    watchBackup();

    takes.drain();
    if (takes.finishing())
        takes.finish();

    if (live.live() && producerHere && songs.askDue (juce::Time::getMillisecondCounter()))
        askSong ({}, {});

    drawPlayedBeat();
    engine.queue.smallestCushion = beat.smallestCushion();
    sendOutbox();
    feedStoredBeat();
    sendBoothTakes();
    watchConnection();
    checkLoss();

    updateView();
}
