#pragma once
// The application's one audio device callback: plays the producer's beat with
// the metronome and count-in, listen-back and the voice room into the
// headphones, and captures the microphone in time with the beat.
// Threads: the audio device thread runs audioDeviceIOCallbackWithContext;
// the device's starter (the message thread, never during a callback) runs
// audioDeviceAboutToStart; the message thread sets the flags and levels,
// drains `blocks`, replaces the listen-back take and starts timing tests.
// Beat producers reach `queue` under beatLock. Nothing else is shared.

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>
#include <vector>

#include "audio/BlockQueue.h"
#include "audio/Clicks.h"
#include "base/Realtime.h"
#include "beat/BeatHistory.h"
#include "beat/PlaybackQueue.h"
#include "beat/PlayBeat.h"
#include "voice/VoiceChat.h"

class Engine : public juce::AudioIODeviceCallback
{
public:
    // One take's mono audio to listen back to, with its musical timeline.
    struct Listen
    {
        struct Stretch
        {
            int startSample = 0;        // first sample of `audio` the stretch covers
            double ppq = 0.0;           // position at startSample
            double ppqPerSample = 0.0;  // bpm / (sample rate × 60)
            int numerator = 4;
            int denominator = 4;
        };

        juce::AudioBuffer<float> audio;  // one channel, the whole take
        std::vector<Stretch> stretches;  // in order of startSample
        int position = 0;                // next sample to play
        bool timed = false;              // carries beat positions, so clicks may play along
    };

    static constexpr int blockSlots = 512, blockMaxSamples = 2048;

    Engine();
    ~Engine() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) YB_NONBLOCKING override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    // Message thread: installs a take to listen back to (null stops
    // listen-back). The old take is destroyed here, after the audio thread
    // can no longer reach it.
    void setListen (std::unique_ptr<Listen> take);

    // Message thread: prepares and starts a timing test (beeps out, microphone
    // recorded into testBuffer). Refused while one runs, including one whose
    // stop the audio thread has not taken up yet.
    bool startTest (bool claps);
    // Message thread: abandons the running test; the audio thread takes the
    // request at the start of its next block, and no result comes of it.
    void stopTest();

    // The output gain for the view's volume control value: 0.8 is unity.
    static float volumeForControl (float control) { return (control / 0.8f) * (control / 0.8f); }

    yb::PlaybackQueue queue;  // pushed by beat producers under beatLock / pulled on the audio thread
    yb::BeatHistory history;  // audio thread (sized when the device starts); `replaying` read anywhere
    yb::BlockQueue blocks;    // pushed on the audio thread / drained on the message thread

    // Unless tagged otherwise: written on the message thread / read on the audio thread.
    std::atomic<bool> recording { false };
    std::atomic<bool> micMuted { false };
    std::atomic<double> sampleRate { 48000.0 };  // written when the device starts / read anywhere
    std::atomic<int> latencySamples { 0 };
    std::atomic<float> volume { 1.0f };
    std::atomic<float> inputPeak { 0.0f };       // raised on the audio thread / read and reset (exchange 0) on the message thread
    std::atomic<bool> muteAll { false };
    std::atomic<bool> beatOff { false };
    std::atomic<double> playheadPpq { 0.0 };     // written on the audio thread / read on the message thread
    std::atomic<bool> metronome { true };
    std::atomic<bool> countIn { true };
    std::atomic<bool> countingIn { false };      // written on the audio thread / read on the message thread
    std::atomic<float> metronomeLevel { 0.45f };
    // The controller's voice chat: set on the message thread before the
    // engine is registered with the device / read on the audio thread.
    yb::VoiceChat* voice = nullptr;
    // Written under listenLock, by setListen on the message thread and by
    // listen-back on the audio thread (only when its try-lock succeeds) /
    // read on the message thread without the lock.
    std::atomic<double> listenPpq { -1.0 };

    // Timing test: written by startTest while no test runs, then by the audio
    // thread alone until it sets testDone (before it clears testRunning, so a
    // reader that sees testRunning clear and then testDone clear knows the
    // test ended without a result). A device start or stop abandons the test.
    int testPeriod = 24000;
    int testClicks = 6;
    bool testClaps = false;
    juce::AudioBuffer<float> testBuffer;
    // Set by startTest on the message thread / cleared on the audio thread
    // when the test ends (or on the message thread to stop it) / read anywhere.
    std::atomic<bool> testRunning { false };
    std::atomic<bool> testDone { false };   // set on the audio thread / cleared by startTest, read on the message thread
    std::atomic<int> testPosition { 0 };    // written on the audio thread (reset by startTest) / read on the message thread
    std::atomic<bool> testStop { false };   // set by stopTest on the message thread / taken by the audio thread

private:
    void measureInput (const float* input, int numSamples) YB_NONBLOCKING;
    void startCountInIfDue() YB_NONBLOCKING;
    int runCountIn (int numSamples) YB_NONBLOCKING;
    void playBeat (float* const* outputs, int numOutputs, int offset, int numSamples) YB_NONBLOCKING;
    void onBeatRun (const yb::PlaybackQueue::Run& run) YB_NONBLOCKING;
    void scheduleClicks (double ppqStart, double ppqEnd, double ppqPerSample, int numerator, int denominator,
                         int offset, int count) YB_NONBLOCKING;
    void playListen (float* const* outputs, int numOutputs, int numSamples) YB_NONBLOCKING;
    void runTest (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                  int numSamples) YB_NONBLOCKING;
    void abandonTest();

    // Guards `listen`: the message thread waits for it, the audio thread only
    // ever tries it and skips listen-back for a block when it is taken.
    juce::SpinLock listenLock;
    std::unique_ptr<Listen> listen;  // under listenLock

    // Audio thread only, across blocks.
    yb::Clicks clicks;
    int countInRemaining = 0;
    int countInCounter = 0;
    int countInBeatSamples = 1;
    double countInPpq = 0.0;  // where the beat starts after the count-in
    double lastPpq = -1.0;

    // Audio thread only, set afresh for every block.
    const float* blockInput = nullptr;
    bool capture = false;
    int blockLatency = 0;
    int beatOffset = 0;
};
