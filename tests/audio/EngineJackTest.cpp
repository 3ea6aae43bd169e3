// The engine behind a real audio server: a private JACK server on its dummy
// backend, the device manager opening JUCE's JACK device with one input and
// two outputs, and JACK clients of the test's own that feed the input and
// record the outputs.

#include <gtest/gtest.h>

#include "audio/AudioDevice.h"
#include "audio/ClickReference.h"
#include "audio/Engine.h"
#include "support/JackServer.h"

#include <algorithm>
#include <chrono>
#include <thread>

using yb::test::jackState;

namespace
{
constexpr int rate = 48000;
constexpr double bpm = 240.0;           // a beat of 12000 samples
constexpr int beatSamples = 12000;
constexpr int countInSamples = 4 * beatSamples;
constexpr int beatLength = 48000;       // one bar of beat
constexpr int latency = 480;

template <typename Condition>
bool waitFor (Condition condition, std::chrono::seconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

// The bar goes in as one piece with the beat's end after it, so the queue
// starts on the whole bar. Pushed in parts, the count-in started on the first
// few, and a test thread held up for as long as the count-in on a busy machine
// (seen once) let the beat run dry after them.
void pushBar (yb::PlaybackQueue& queue)
{
    yb::Piece piece;
    piece.startSample = 0;
    piece.ppq = 0.0;
    piece.bpm = bpm;
    piece.sampleRate = rate;
    piece.audio.setSize (2, beatLength);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (piece.audio.getWritePointer (c), 0.1f, beatLength);
    ASSERT_TRUE (queue.push (piece, juce::Time::getMillisecondCounterHiRes()));
    queue.pushEndMarker();
}

// What the headphones should carry from the first count-in click on: a bar
// of clicks (the first accented), then the bar of beat with its metronome.
float expectedOutput (int j)
{
    float value = j >= countInSamples && j < countInSamples + beatLength ? 0.1f : 0.0f;
    for (int k = 0; k < 4; ++k)
    {
        value += yb::test::clickSample (j - k * beatSamples, k == 0, 0.45f, rate);
        value += yb::test::clickSample (j - countInSamples - k * beatSamples, k == 0, 0.45f, rate);
    }
    return value;
}
} // namespace

TEST (EngineJack, BeatCountInClicksAndCaptureThroughTheAudioServer)
{
    yb::test::JackServer server (rate, 256);
    ASSERT_TRUE (server.started()) << "jackd did not come up";

    const int capacity = 8 * rate;
    yb::test::JackProbe source ("yb-source", yb::test::JackProbe::Kind::source);
    yb::test::JackProbe left ("yb-left", yb::test::JackProbe::Kind::sink, capacity);
    yb::test::JackProbe right ("yb-right", yb::test::JackProbe::Kind::sink, capacity);
    ASSERT_TRUE (source.opened() && left.opened() && right.opened());

    yb::VoiceChat voice;
    Engine engine;
    engine.voice = &voice;
    engine.countIn = true;
    engine.recording = true;
    engine.latencySamples = latency;

    // Drained on the test's (message) thread while waiting, as the app's timer does.
    struct Block
    {
        yb::BlockInfo info;
        std::vector<float> audio;
    };
    std::vector<Block> captured;
    const auto drain = [&] {
        engine.blocks.drain ([&] (const yb::BlockInfo& info, const float* const* channels, int numSamples) {
            captured.push_back ({ info, std::vector<float> (channels[0], channels[0] + numSamples) });
        });
    };

    {
        juce::AudioDeviceManager manager;
        EXPECT_EQ (yb::openAudioDevice (manager, jackState, true), "");
        auto* device = manager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getTypeName(), "JACK");
        EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 1);
        EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);
        EXPECT_EQ (device->getCurrentBufferSizeSamples(), 256);

        manager.addAudioCallback (&engine);
        EXPECT_EQ (engine.sampleRate.load(), 48000.0);

        ASSERT_TRUE (source.connect (source.portName(), "JUCEJack:in_1"));
        ASSERT_TRUE (left.connect ("JUCEJack:out_1", left.portName()));
        ASSERT_TRUE (right.connect ("JUCEJack:out_2", right.portName()));
        ASSERT_TRUE (waitFor ([&] { return left.recorded() > 1024; }, std::chrono::seconds (10)));

        pushBar (engine.queue);
        ASSERT_TRUE (waitFor ([&] { drain(); return engine.queue.underruns.load() > 0; }, std::chrono::seconds (30)))
            << "the beat never finished";
        const int settled = left.recorded() + 4096;
        ASSERT_TRUE (waitFor ([&] { return left.recorded() > settled && right.recorded() > settled; },
                              std::chrono::seconds (10)));
        manager.removeAudioCallback (&engine);
        manager.closeAudioDevice();
        drain();
    }

    // The first count-in click starts at sample `start` (a click's first sample is 0).
    const auto& heard = left.samples();
    const int total = std::min (left.recorded(), right.recorded());
    int start = 0;
    while (start < total && heard[(size_t) start] == 0.0f)
        ++start;
    --start;
    ASSERT_GT (start, 0);
    ASSERT_LT (start + countInSamples + beatLength + 2048, total);

    // The sinks began recording in different cycles; line them up by frame time.
    const auto& frames = left.frameTimes();
    const auto rightStart = (size_t) (std::find (right.frameTimes().begin(), right.frameTimes().end(),
                                                 frames[(size_t) start])
                                      - right.frameTimes().begin());
    ASSERT_LT (rightStart + countInSamples + beatLength + 2048, (size_t) right.recorded());

    for (int j = 0; j < countInSamples + beatLength + 2048; ++j)
    {
        const auto i = (size_t) (start + j);
        ASSERT_NEAR (heard[i], expectedOutput (j), 1e-6f) << "sample " << j << " after the first click";
        ASSERT_EQ (right.samples()[rightStart + (size_t) j], heard[i]) << "sample " << j;
        if (j > 0)
            ASSERT_EQ (frames[i], frames[i - 1] + 1) << "a cycle was lost";
    }

    // Every captured block holds what reached the input port in the cycle
    // that played its beat position plus the latency; together they cover the bar.
    int64_t expectedPosition = -latency;
    for (const auto& [info, audio] : captured)
    {
        EXPECT_TRUE (info.timed);
        EXPECT_EQ (info.samplePosition, expectedPosition);
        EXPECT_NEAR (info.ppq, (double) expectedPosition * bpm / (rate * 60.0), 1e-9);
        for (size_t s = 0; s < audio.size(); ++s)
        {
            const auto played = (size_t) (start + countInSamples + info.samplePosition + latency) + s;
            ASSERT_EQ (audio[s], yb::test::JackProbe::rampValue (frames[played]))
                << "block at " << info.samplePosition << ", sample " << s;
        }
        expectedPosition += (int64_t) audio.size();
    }
    EXPECT_EQ (expectedPosition, beatLength - latency);
    EXPECT_EQ (engine.blocks.dropped.load(), 0);
    EXPECT_EQ (engine.queue.underruns.load(), 1);
}
