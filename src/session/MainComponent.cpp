#include "session/MainComponent.h"

namespace
{
constexpr int viewWidth = 784;
constexpr int viewHeight = 560;
} // namespace

MainComponent::MainComponent() : MainComponent (Places {}) {}

MainComponent::MainComponent (const Places& p)
    : places (p),
      settings (p.settingsFile)
{
    installRelayCallbacks();
    readSettings();
    setSize (viewWidth, viewHeight);

    if (sessionCode.isNotEmpty())
        connect (sessionCode);

    startTimerHz (20);
}

MainComponent::~MainComponent()
{
    stopTimer();
    *alive = false;
    pool.removeAllJobs (true, 5000);
}

void MainComponent::readSettings()
{
    relay.who = settings.ensureInstallId();

    artistName = yb::tidyName (settings.getValue (yb::settingsKeys::artistName,
                                                  juce::SystemStats::getFullUserName()));
    relay.name = artistName;

    sessionCode = yb::cleanCode (settings.getValue (yb::settingsKeys::sessionCode));
}

void MainComponent::resized() {}

void MainComponent::timerCallback()
{
    rejoinIfClosed();

    if (liveSession && producerHere)
        producerSeen = true;

    ++tickCount;
}
