#pragma once
// The session controller and the window's content: owns every working part,
// decides when the artist is in a session, and drives all periodic work from
// one 20 Hz timer. Message thread, except where a member says otherwise.

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/Config.h"
#include "app/Settings.h"
#include "protocol/RelayClient.h"
#include "protocol/SessionMessages.h"
#include "protocol/TrackState.h"

class MainComponent : public juce::Component,
                      private juce::Timer
{
public:
    // Where the controller keeps its settings and which relay and service it
    // talks to: the built-in ones, unless a test or tool names others.
    struct Places
    {
        juce::File settingsFile = yb::settingsOptions().getDefaultFile();
        juce::String relayUrl = yb::relayUrl;
        juce::String apiUrl = yb::apiUrl;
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

    const Places places;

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
    double loopStart = 0.0;
    double loopLength = 0.0;
    bool liveSession = false;
    bool producerSeen = false;
    std::atomic<bool> producerHere { false };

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

    yb::RelayClient relay { "artist" };

private:
    void timerCallback() override;
    void installRelayCallbacks();
    void readSettings();

    void lookUpBooth (const juce::String& code);
    void boothAnswered (const juce::String& code, int status);
    void rejoinIfClosed();

    void sendToProducer (const juce::MemoryBlock& block);
    void sendHello();
    void closeRelay();
    void forgetProducer();
};
