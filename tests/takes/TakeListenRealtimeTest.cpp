// A lane read from its files plays on the audio thread without touching the
// heap: every stretch, the clicks along them, and the end. Under
// RealtimeSanitizer the callback is watched as it runs; in the other builds
// the test binary counts its allocations.

#include <gtest/gtest.h>

#include "support/AllocationCounter.h"
#include "support/FixedRateDevice.h"
#include "support/TempFolder.h"
#include "takes/TakeListen.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
juce::File writeTake (const juce::File& file, double rate, int samples)
{
    juce::AudioBuffer<float> audio (1, samples);
    for (int i = 0; i < samples; ++i)
        audio.setSample (0, i, 0.25f * std::sin (0.05f * (float) i));

    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        file.createOutputStream().release(), rate, 1, 24, {}, 0));
    EXPECT_NE (writer, nullptr);
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (audio, 0, samples);
    return file;
}
} // namespace

TEST (TakeListenRealtime, ALaneReadFromItsFilesPlaysWithoutTheHeap)
{
    yb::test::TempFolder temp;
    yb::TakeLane::Part first, second;
    first.start = -0.02;
    first.files = { writeTake (temp / "a.wav", 48000.0, 30000), writeTake (temp / "b.wav", 44100.0, 20000) };
    second.start = 8.0;
    second.bpm = 90.0;
    second.numerator = 3;
    second.files = { writeTake (temp / "c.wav", 48000.0, 25000) };

    auto listen = yb::listenTo ({ first, second }, 48000.0);
    ASSERT_NE (listen, nullptr);
    ASSERT_EQ (listen->stretches.size(), 3u);
    const auto length = listen->audio.getNumSamples();

    Engine engine;
    yb::test::FixedRateDevice device { 48000.0 };
    engine.audioDeviceAboutToStart (&device);
    engine.metronome = true;
    engine.setListen (std::move (listen));

    std::vector<float> left (256), right (256);
    float* outputs[] = { left.data(), right.data() };
    int blocks = 0;
    long allocations = 0;
    {
        yb::test::AllocationCounter counter;
        while (engine.listenPpq >= 0.0 && blocks < 1000)
        {
            engine.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, 256, {});
            ++blocks;
        }
        allocations = counter.count();
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (blocks, (length + 255) / 256 + 1) << "played to the end, then finished";
}
