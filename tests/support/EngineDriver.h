#pragma once
// An engine driven by a test instead of a sound card: a device that only
// tells the engine its rate, and a thread that calls the audio callback a
// block at a time in real time and keeps what came out.

#include "audio/Engine.h"
#include "support/FixedRateDevice.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace yb::test
{
inline constexpr double deviceRate = 48000.0;
inline constexpr int blockSize = 256;

// Makes the test the engine's device: the real device is closed, so nothing
// else calls the engine, and the engine starts at deviceRate with the
// metronome off.
inline void becomeTheDevice (juce::AudioDeviceManager& manager, Engine& engine)
{
    manager.closeAudioDevice();
    FixedRateDevice device { deviceRate };
    engine.audioDeviceAboutToStart (&device);
    engine.metronome = false;
}

// Calls the engine's audio callback a block at a time, in real time, on a
// thread of its own, as a device would; keeps both output channels, and the
// engine's playhead and listen-back position after every block. A microphone,
// when given, is the input's sample at each position of the device's timeline.
class DeviceDriver
{
public:
    static constexpr int maxBlocks = (int) (30 * deviceRate / blockSize);

    explicit DeviceDriver (Engine& e, std::function<float (int64_t)> mic = {}) : engine (e), microphone (std::move (mic))
    {
        for (auto& channel : played)
            channel.reserve ((size_t) maxBlocks * blockSize);
        playheads.reserve ((size_t) maxBlocks);
        listenPositions.reserve ((size_t) maxBlocks);
        thread = std::thread ([this] { run(); });
    }

    ~DeviceDriver() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    std::array<std::vector<float>, 2> played;
    std::vector<double> playheads;       // the engine's ppq after each block
    std::vector<double> listenPositions; // the engine's listen-back ppq after each block
    std::atomic<float> peak { 0.0f }; // the loudest sample so far, readable while it runs

private:
    void run()
    {
        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::duration<double> (blockSize / deviceRate);
        const auto start = Clock::now();
        std::array<std::vector<float>, 2> block { std::vector<float> (blockSize), std::vector<float> (blockSize) };
        float* outputs[] = { block[0].data(), block[1].data() };
        std::vector<float> input (blockSize);
        const float* inputs[] = { input.data() };

        for (int n = 0; running && n < maxBlocks; ++n)
        {
            std::this_thread::sleep_until (start + std::chrono::duration_cast<Clock::duration> (period * n));
            if (microphone)
                for (int i = 0; i < blockSize; ++i)
                    input[(size_t) i] = microphone ((int64_t) n * blockSize + i);
            engine.audioDeviceIOCallbackWithContext (microphone ? inputs : nullptr, microphone ? 1 : 0, outputs, 2,
                                                     blockSize, {});

            for (size_t c = 0; c < 2; ++c)
            {
                played[c].insert (played[c].end(), block[c].begin(), block[c].end());
                const auto range = juce::FloatVectorOperations::findMinAndMax (block[c].data(), blockSize);
                peak = std::max ({ peak.load(), -range.getStart(), range.getEnd() });
            }
            playheads.push_back (engine.playheadPpq.load());
            listenPositions.push_back (engine.listenPpq.load());
        }
    }

    Engine& engine;
    const std::function<float (int64_t)> microphone;
    std::atomic<bool> running { true };
    std::thread thread;
};
} // namespace yb::test
