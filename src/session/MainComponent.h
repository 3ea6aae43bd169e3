#pragma once
// The session controller and the window's content: owns every working part,
// decides when the artist is in a session, and drives all periodic work from
// one 20 Hz timer. Message thread, except where a member says otherwise.

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/Config.h"
#include "app/Settings.h"
#include "protocol/RelayClient.h"
#include "protocol/SessionMessages.h"
#include "protocol/TrackState.h"
#include "audio/Engine.h"
#include "voice/VoiceChat.h"
#include "session/ArtistModel.h"
#include "ui/ArtistView.h"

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

    // Gathers what the views show into a fresh model and hands it over; the
    // last step of every timer tick.
    void updateView();

    // The audio device: opened with the microphone permission's answer, and
    // reopened when the saved devices come back.
    void openAudio (bool micAllowed);
    void followDevices();
    void showAudioSettings();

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

    bool beatPlaying = false;
    double playStartPpq = 0.0;
    float micLevel = 0.0f;
    float voiceLevel = 0.0f;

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
};
