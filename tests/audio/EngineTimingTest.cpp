// The engine's side of the timing test: a stop is taken between blocks, a
// device start or stop abandons the test, and the message thread can start
// and stop tests while the audio thread runs without either touching the
// recording under the other.

#include <gtest/gtest.h>

#include "audio/Engine.h"
#include "support/FixedRateDevice.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace
{
using yb::test::FixedRateDevice;

float beepSample (int r, double rate)
{
    return r < (int) (0.002 * rate) ? 0.7f * std::sin (12566.371f * (float) r / (float) rate) : 0.0f;
}

// An engine on a device of the given rate, one input and two outputs, run a
// block at a time by the test; the microphone plays a ramp of its own count.
struct Rig
{
    explicit Rig (double r = 48000.0) : rate (r)
    {
        engine.voice = &voice;
        FixedRateDevice device (rate);
        engine.audioDeviceAboutToStart (&device);
        engine.metronome = false;
        engine.countIn = false;
    }

    static float micValue (int64_t sample) { return (float) (sample % 1000) / 1000.0f; }

    // One block; returns the left output.
    std::vector<float> block (int n)
    {
        std::vector<float> input ((size_t) n), left ((size_t) n), right ((size_t) n);
        for (int i = 0; i < n; ++i)
            input[(size_t) i] = micValue (mic + i);
        const float* inputs[] = { input.data() };
        float* outputs[] = { left.data(), right.data() };
        engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, n, {});
        mic += n;
        return left;
    }

    double rate;
    yb::VoiceChat voice;
    Engine engine;
    int64_t mic = 0;
};
} // namespace

TEST (EngineTiming, StopIsTakenAtTheStartOfTheNextBlockAndLeavesNoResult)
{
    Rig rig;
    ASSERT_TRUE (rig.engine.startTest (false));
    const auto first = rig.block (256);
    EXPECT_EQ (first[10], beepSample (10, 48000.0)) << "the test plays";

    rig.engine.stopTest();
    // Until the audio thread takes the stop it may be writing the recording.
    EXPECT_TRUE (rig.engine.testRunning);
    EXPECT_FALSE (rig.engine.startTest (true));

    const auto next = rig.block (256);
    EXPECT_FALSE (rig.engine.testRunning);
    EXPECT_FALSE (rig.engine.testDone);
    EXPECT_EQ (rig.engine.testPosition.load(), 256) << "the stopped block recorded nothing";
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (next[(size_t) i], 0.0f) << "the block after the stop plays no beep, sample " << i;

    // A stop that comes after the test has finished is left for the message
    // thread to judge by, and does not cut short the next test.
    ASSERT_TRUE (rig.engine.startTest (false));
    while (rig.engine.testRunning)
        rig.block (512);
    EXPECT_TRUE (rig.engine.testDone);
    rig.engine.stopTest();

    ASSERT_TRUE (rig.engine.startTest (false));
    const auto start = rig.mic;
    while (rig.engine.testRunning)
        rig.block (512);
    EXPECT_TRUE (rig.engine.testDone) << "the new test ran to its end";
    for (int p = 0; p < rig.engine.testBuffer.getNumSamples(); p += 997)
        ASSERT_EQ (rig.engine.testBuffer.getSample (0, p), Rig::micValue (start + p)) << p;
}

TEST (EngineTiming, DeviceStartOrStopAbandonsTheTest)
{
    struct Case
    {
        const char* name;
        std::function<void (Engine&)> happen;
        double rateAfter;
    };
    const Case cases[] {
        { "restart at another rate", [] (Engine& e) { FixedRateDevice d (44100.0); e.audioDeviceAboutToStart (&d); },
          44100.0 },
        { "restart at the same rate", [] (Engine& e) { FixedRateDevice d (48000.0); e.audioDeviceAboutToStart (&d); },
          48000.0 },
        { "device stopped", [] (Engine& e) { e.audioDeviceStopped(); }, 48000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (const bool finished : { false, true })
        {
            Rig rig;
            ASSERT_TRUE (rig.engine.startTest (true));
            rig.block (4096);
            if (finished)
                while (rig.engine.testRunning)
                    rig.block (4096);
            rig.engine.stopTest();

            c.happen (rig.engine);
            EXPECT_FALSE (rig.engine.testRunning);
            EXPECT_FALSE (rig.engine.testDone) << "nothing recorded on the device as it was is judged";

            ASSERT_TRUE (rig.engine.startTest (false));
            EXPECT_EQ (rig.engine.testPeriod, (int) (0.5 * c.rateAfter));
            rig.block (256);
            EXPECT_TRUE (rig.engine.testRunning) << "no stop is left over to cut the next test short";
        }
    }
}

// The message thread starts tests, stops them at random moments and judges
// the ones that finish, while the audio thread runs blocks as fast as it can.
// A recording the message thread resized under the audio thread, or one
// judged before the audio thread was done with it, shows as a data race or
// as a recording that is not one stretch of the microphone.
TEST (EngineTimingThreads, StartsAndStopsWhileTheAudioThreadRuns)
{
    constexpr double rate = 8000.0; // short tests: a click test is 28000 samples
    Rig rig (rate);
    std::atomic<bool> running { true };

    std::thread audio ([&] {
        std::vector<float> input (64), left (64), right (64);
        int64_t mic = 0;
        const float* inputs[] = { input.data() };
        float* outputs[] = { left.data(), right.data() };
        while (running)
        {
            for (int i = 0; i < 64; ++i)
                input[(size_t) i] = Rig::micValue (mic + i);
            rig.engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, 64, {});
            mic += 64;
        }
    });

    std::mt19937 random (19);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    int finished = 0, stopped = 0;
    for (int round = 0; round < 400 && std::chrono::steady_clock::now() < deadline; ++round)
    {
        const bool claps = random() % 2 == 0;
        ASSERT_TRUE (rig.engine.startTest (claps)) << "round " << round;
        const int length = rig.engine.testBuffer.getNumSamples();

        // Stop at a random point, or not at all; stops near the end race
        // with the test's last block.
        const int stopAt = random() % 3 == 0 ? length + 1 : (int) (random() % (unsigned) (length + 64));
        while (rig.engine.testRunning && rig.engine.testPosition < stopAt
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (stopAt <= length)
            rig.engine.stopTest();
        while (rig.engine.testRunning && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_FALSE (rig.engine.testRunning) << "the audio thread took the stop";

        if (! rig.engine.testDone)
        {
            ++stopped;
            continue;
        }

        ++finished;
        rig.engine.testDone = false;
        const auto* recorded = rig.engine.testBuffer.getReadPointer (0);
        for (int p = 1; p < length; ++p)
        {
            const auto step = (int) std::lround (recorded[p] * 1000.0f) - (int) std::lround (recorded[p - 1] * 1000.0f);
            ASSERT_TRUE (step == 1 || step == -999) << "round " << round << ", sample " << p;
        }
    }

    running = false;
    audio.join();
    EXPECT_GT (finished, 10);
    EXPECT_GT (stopped, 10);
}
