#include "session/MainComponent.h"

#include "platform/MicPermission.h"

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
    installLaneCallbacks();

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
    pool.removeAllJobs (true, 5000);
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
    rejoinIfClosed();
    noteProducerSeen();

    ++tickCount;

    takes.drain();
    if (takes.finishing())
        takes.finish();

    if (live.live() && producerHere && songs.askDue (juce::Time::getMillisecondCounter()))
        askSong ({}, {});

    drawPlayedBeat();
    engine.queue.smallestCushion = beat.smallestCushion();
    sendOutbox();

    updateView();
}
