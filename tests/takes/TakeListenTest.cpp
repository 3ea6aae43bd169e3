// What the engine plays when the artist listens back: a lane's take files
// placed on the beat and converted to the device's rate, and downloaded
// takes decoded only when their headers can be believed. Real files, and
// sox as the reference converter. Also the index of the take files on disk.

#include <gtest/gtest.h>

#include "support/ChunkedFiles.h"
#include "support/Sox.h"
#include "support/TempFolder.h"
#include "takes/LocalTakes.h"
#include "takes/TakeListen.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <unistd.h>

namespace
{
using yb::TakeLane;
using Channels = std::vector<std::vector<float>>;

constexpr double pi = 3.14159265358979323846;

// A tone well inside the band, so that converters agree on it.
float tone (juce::int64 i, double rate)
{
    const auto t = (double) i / rate;
    return (float) (0.4 * std::sin (2.0 * pi * 440.0 * t) + 0.3 * std::sin (2.0 * pi * 1250.0 * t + 1.0));
}

// Sample i of a take: a pattern that says which sample it is.
float numbered (juce::int64 i)
{
    return (float) ((i % 20000) - 10000) / 16384.0f;
}

Channels mono (int n, const std::function<float (juce::int64)>& signal)
{
    Channels channels (1, std::vector<float> ((size_t) n));
    for (int i = 0; i < n; ++i)
        channels[0][(size_t) i] = signal (i);
    return channels;
}

juce::MemoryBlock encode (juce::AudioFormat& format, double rate, const Channels& channels, int bits)
{
    juce::MemoryBlock bytes;
    std::vector<const float*> pointers;
    for (const auto& channel : channels)
        pointers.push_back (channel.data());

    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        new juce::MemoryOutputStream (bytes, false), rate, (unsigned int) channels.size(), bits, {}, 0));
    EXPECT_NE (writer, nullptr);
    if (writer != nullptr)
        writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), (int) channels[0].size());
    writer.reset();
    return bytes;
}

juce::MemoryBlock wav (double rate, const Channels& channels, int bits = 24)
{
    juce::WavAudioFormat format;
    return encode (format, rate, channels, bits);
}

juce::MemoryBlock flac (double rate, const Channels& channels)
{
    juce::FlacAudioFormat format;
    return encode (format, rate, channels, 24);
}

juce::File save (const juce::File& file, const juce::MemoryBlock& bytes)
{
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    return file;
}

// Offset of a chunk's id in a WAV file.
size_t chunk (const juce::MemoryBlock& bytes, const char* id)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    for (size_t at = 12; at + 8 <= bytes.getSize(); at += 8 + (juce::ByteOrder::littleEndianInt (data + at + 4) + 1) / 2 * 2)
        if (std::memcmp (data + at, id, 4) == 0)
            return at;
    ADD_FAILURE() << "no " << id << " chunk";
    return 0;
}

juce::MemoryBlock withWord (juce::MemoryBlock bytes, size_t at, uint32_t value)
{
    auto* data = static_cast<uint8_t*> (bytes.getData());
    for (int i = 0; i < 4; ++i)
        data[at + (size_t) i] = (uint8_t) (value >> (8 * i));
    return bytes;
}

// The first channel of a file converted by sox's best converter, as floats.
std::vector<float> soxConverted (const juce::File& file, double rate)
{
    const auto raw = file.getSiblingFile (file.getFileNameWithoutExtension() + ".converted.raw");
    std::vector<float> samples;
    if (yb::test::runTool ({ "sox", file.getFullPathName(), "-t", "raw", "-e", "floating-point", "-b", "32", "-L",
                             raw.getFullPathName(), "remix", "1", "rate", "-v", juce::String (rate) }))
    {
        juce::MemoryBlock bytes;
        raw.loadFileAsData (bytes);
        samples.resize (bytes.getSize() / 4);
        std::memcpy (samples.data(), bytes.getData(), samples.size() * 4);
    }
    return samples;
}

// The largest difference from sox's conversion, leaving out the edges,
// where each converter makes up its own samples.
float differenceFromSox (const Engine::Listen& listen, const std::vector<float>& reference)
{
    float worst = 0.0f;
    const auto n = std::min ((size_t) listen.audio.getNumSamples(), reference.size());
    for (size_t i = 64; i + 64 < n; ++i)
        worst = std::max (worst, std::abs (listen.audio.getSample (0, (int) i) - reference[i]));
    return worst;
}

TakeLane::Part part (double start, std::vector<juce::File> files, double bpm = 120.0)
{
    TakeLane::Part p;
    p.start = start;
    p.bpm = bpm;
    p.files = std::move (files);
    return p;
}

class TakeListenTest : public ::testing::Test
{
protected:
    yb::test::TempFolder temp;
};
} // namespace

TEST_F (TakeListenTest, DownloadedTakesAreDecodedOnlyWhenTheirHeadersAreBelievable)
{
    const auto plain = wav (48000.0, mono (4800, numbered));
    const auto sampleRate = chunk (plain, "fmt ") + 12;
    const auto dataSize = chunk (plain, "data") + 4;

    juce::MemoryBlock garbage (5000);
    juce::Random (25).fillBitsRandomly (garbage.getData(), garbage.getSize());

    // A FLAC whose stream header says it holds a billion samples.
    auto boasting = flac (48000.0, mono (4800, numbered));
    {
        // STREAMINFO follows "fLaC" and its 4-byte block header; its last 36
        // bits of the 8 bytes at 10 count the samples.
        auto* info = static_cast<uint8_t*> (boasting.getData()) + 8;
        const uint64_t claimed = 1000000000;
        info[13] = (uint8_t) ((info[13] & 0xf0) | ((claimed >> 32) & 0x0f));
        for (int i = 0; i < 4; ++i)
            info[14 + i] = (uint8_t) (claimed >> (8 * (3 - i)));
    }

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        double deviceRate;
        bool plays;
    };
    const Case cases[] = {
        { "a plain take", plain, 48000.0, true },
        { "garbage", garbage, 48000.0, false },
        { "nothing", {}, 48000.0, false },
        { "a rate of 1", withWord (plain, sampleRate, 1), 48000.0, false },
        { "a rate of 2^31", withWord (plain, sampleRate, 0x80000000u), 48000.0, false },
        { "a rate just below the lowest", withWord (plain, sampleRate, 7999), 48000.0, false },
        { "a WAV longer than its bytes", withWord (plain, dataSize, 0x7ffffff0u), 48000.0, false },
        { "a FLAC longer than its bytes could hold", boasting, 48000.0, false },
        // Its reader would build some fifty million cue points from 300 bytes.
        { "a chunk longer than the file", yb::test::withChunkFirst (plain, "cue ", 0x4b4e554au), 48000.0, false },
        { "a chunk that fits", yb::test::withChunkFirst (plain, "JUNK", 32), 48000.0, true },
        { "a device with no rate", plain, 0.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto listen = yb::decodeTake (c.bytes, c.deviceRate);
        ASSERT_EQ (listen != nullptr, c.plays);
        if (listen == nullptr)
            continue;

        // Untimed: positions count seconds.
        EXPECT_FALSE (listen->timed);
        ASSERT_EQ (listen->stretches.size(), 1u);
        EXPECT_EQ (listen->stretches[0].ppq, 0.0);
        EXPECT_EQ (listen->stretches[0].ppqPerSample, 1.0 / 48000.0);
        ASSERT_EQ (listen->audio.getNumSamples(), 4800);
        for (int i = 0; i < 4800; ++i)
            ASSERT_NEAR (listen->audio.getSample (0, i), numbered (i), 1.0e-6) << i;
    }
}

TEST_F (TakeListenTest, FloatSamplesThatAreNoNumberOrTooLoudAreNotPlayedSo)
{
    auto samples = mono (8, [] (juce::int64 i) { return 0.1f * (float) i; });
    samples[0][2] = std::nanf ("");
    samples[0][3] = HUGE_VALF;
    samples[0][4] = -1.0e30f;
    samples[0][5] = 1.5f;
    const auto listen = yb::decodeTake (wav (48000.0, samples, 32), 48000.0);
    ASSERT_NE (listen, nullptr);

    const float played[] = { 0.0f, 0.1f, 0.0f, 0.0f, -1.0f, 1.0f, 0.6f, 0.7f };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (listen->audio.getSample (0, i), played[i]) << i;
}

TEST_F (TakeListenTest, A44kFlacPlaysOnA48kDeviceAsSoxConvertsItsFirstChannel)
{
    const int n = 44100 * 2;
    Channels stereo { mono (n, [] (juce::int64 i) { return tone (i, 44100.0); })[0], std::vector<float> ((size_t) n, 0.9f) };
    const auto bytes = flac (44100.0, stereo);
    const auto file = save (temp / "cloud take.flac", bytes);

    const auto listen = yb::decodeTake (bytes, 48000.0);
    ASSERT_NE (listen, nullptr);
    EXPECT_EQ (listen->audio.getNumChannels(), 1);
    EXPECT_EQ (listen->audio.getNumSamples(), 96000);
    EXPECT_EQ (listen->stretches[0].ppqPerSample, 1.0 / 48000.0);

    const auto reference = soxConverted (file, 48000.0);
    ASSERT_GE (reference.size(), 95990u);
    EXPECT_LT (differenceFromSox (*listen, reference), 5.0e-4f);
}

TEST_F (TakeListenTest, ACloudTakeIsPlayedForHalfAnHourAtMost)
{
    // 31 minutes at 8 kHz, 16 bits.
    const int n = 8000 * 60 * 31;
    const auto listen = yb::decodeTake (wav (8000.0, mono (n, numbered), 16), 8000.0);
    ASSERT_NE (listen, nullptr);
    ASSERT_EQ (listen->audio.getNumSamples(), 8000 * 1800);
    const auto last = 8000 * 1800 - 1;
    EXPECT_NEAR (listen->audio.getSample (0, last), numbered (last), 1.0e-4);

    // Cut before it is converted: 30 minutes at the device's rate.
    EXPECT_EQ (yb::decodeTake (wav (8000.0, mono (n, numbered), 16), 12000.0)->audio.getNumSamples(), 12000 * 1800);
}

TEST_F (TakeListenTest, ALanePlaysEachPartAtItsOwnPositionAndEachFileAfterTheLast)
{
    // Part one: two files at 120 bpm from position 0, half a second and a
    // second long; part two, after a gap, at 90 bpm from position 6. A
    // file that is gone and one that is not audio are left out.
    const auto first = save (temp / "take-3-bar1.wav", wav (48000.0, mono (24000, numbered)));
    const auto second = save (temp / "take-3-bar1 (2).wav", wav (48000.0, mono (48000, [] (juce::int64 i) { return numbered (i + 24000); })));
    const auto later = save (temp / "take-3-bar2.wav", wav (48000.0, mono (12000, numbered)));
    const auto broken = save (temp / "take-3-bar3.wav", juce::MemoryBlock ("not audio", 9));

    const auto listen = yb::listenTo ({ part (0.0, { first, second, temp / "gone.wav" }), part (6.0, { broken, later }, 90.0) },
                                      48000.0);
    ASSERT_NE (listen, nullptr);
    EXPECT_TRUE (listen->timed);
    ASSERT_EQ (listen->audio.getNumSamples(), 24000 + 48000 + 12000);

    struct Expected
    {
        int startSample;
        double ppq, bpm;
    };
    const Expected stretches[] = { { 0, 0.0, 120.0 }, { 24000, 1.0, 120.0 }, { 72000, 6.0, 90.0 } };
    ASSERT_EQ (listen->stretches.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (listen->stretches[i].startSample, stretches[i].startSample);
        EXPECT_NEAR (listen->stretches[i].ppq, stretches[i].ppq, 1.0e-9);
        EXPECT_EQ (listen->stretches[i].ppqPerSample, stretches[i].bpm / (48000.0 * 60.0));
    }

    for (int i = 0; i < 72000; ++i)
        ASSERT_NEAR (listen->audio.getSample (0, i), numbered (i), 1.0e-6) << i;
    for (int i = 0; i < 12000; ++i)
        ASSERT_NEAR (listen->audio.getSample (0, 72000 + i), numbered (i), 1.0e-6) << i;

    EXPECT_EQ (yb::listenTo ({ part (0.0, { broken, temp / "gone.wav" }) }, 48000.0), nullptr);
    EXPECT_EQ (yb::listenTo ({ part (0.0, { first }) }, 48000.0, [] { return false; }), nullptr) << "given up";
}

TEST_F (TakeListenTest, ATakeThatBeganBeforePositionZeroPlaysFromZero)
{
    // The take file holds nothing from before 0: it starts there.
    const auto file = save (temp / "take-4-bar1.wav", wav (48000.0, mono (4800, numbered)));
    const auto listen = yb::listenTo ({ part (-0.02, { file }) }, 48000.0);
    ASSERT_NE (listen, nullptr);
    EXPECT_EQ (listen->stretches[0].ppq, 0.0);
}

TEST_F (TakeListenTest, ALaneIsHeldToTheMostOneListenHolds)
{
    // Three files of a second each, and room for a second and a quarter:
    // the second file is cut, the third left out.
    std::vector<juce::File> files;
    for (int i = 0; i < 3; ++i)
        files.push_back (save (temp / ("take-5-bar" + juce::String (i + 1) + ".wav"), wav (48000.0, mono (48000, numbered))));

    const auto listen = yb::listenTo ({ part (0.0, files) }, 48000.0, {}, 60000);
    ASSERT_NE (listen, nullptr);
    EXPECT_EQ (listen->audio.getNumSamples(), 60000);
    EXPECT_EQ (listen->stretches.size(), 2u);
    EXPECT_NEAR (listen->audio.getSample (0, 59999), numbered (11999), 1.0e-6);
}

TEST_F (TakeListenTest, ALaneIsConvertedToTheDevicesRateAndStaysInTime)
{
    struct Case
    {
        double fileRate, deviceRate;
        float differenceFromSox; // a sample early or late would be some 0.1
    };
    // Up, down, by a whole factor; two seconds each, so the reading crosses
    // from one block of the file to the next. The cubic strays further from
    // sox's filter the nearer the tone is to the file's own band edge.
    const Case cases[] = { { 44100.0, 48000.0, 5.0e-4f }, { 48000.0, 44100.0, 5.0e-4f },
                           { 96000.0, 48000.0, 5.0e-4f }, { 22050.0, 48000.0, 1.5e-3f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fileRate) + " on " + juce::String (c.deviceRate));
        const auto n = (int) c.fileRate * 2;
        const auto file = save (temp / ("take-6-bar1 " + juce::String (c.fileRate) + ".wav"),
                                wav (c.fileRate, mono (n, [&] (juce::int64 i) { return tone (i, c.fileRate); })));
        const auto listen = yb::listenTo ({ part (2.0, { file }) }, c.deviceRate);
        ASSERT_NE (listen, nullptr);

        // Two seconds of audio still last two seconds, four beats at 120 bpm.
        EXPECT_EQ (listen->audio.getNumSamples(), (int) c.deviceRate * 2);
        EXPECT_EQ (listen->stretches[0].ppq, 2.0);
        EXPECT_EQ (listen->stretches[0].ppqPerSample, 120.0 / (c.deviceRate * 60.0));
        EXPECT_LT (differenceFromSox (*listen, soxConverted (file, c.deviceRate)), c.differenceFromSox);
    }
}

TEST_F (TakeListenTest, EverySampleIsConvertedFromItsOwnNeighboursThroughTheWholeFile)
{
    // The file is read a block at a time: whatever rate and length, every
    // output sample is the cubic through the four source samples around its
    // position, the file's first and last standing in beyond its edges, as
    // when the whole file is at hand. Lengths around two blocks put the
    // file's end at, just before and just after a block's.
    const auto cubic = [] (float a, float b, float c, float d, float t)
    {
        return b + t * 0.5f * (((3.0f * (b - c) + d - a) * t + (4.0f * c + 2.0f * a - 5.0f * b - d)) * t + (c - a));
    };
    const int rates[][2] = { { 44100, 48000 }, { 96000, 44100 }, { 169015, 48000 }, { 8000, 384000 } };

    for (const auto& [from, to] : rates)
        for (int length = 2 * 65536 - 2; length <= 2 * 65536 + 3; ++length)
        {
            SCOPED_TRACE (juce::String (length) + " samples at " + juce::String (from) + " on " + juce::String (to));
            const auto source = mono (length, numbered)[0];
            const auto file = save (temp / "take-7-bar1.wav", wav (from, { source }));
            const auto listen = yb::listenTo ({ part (0.0, { file }) }, to);
            ASSERT_NE (listen, nullptr);

            const auto count = ((juce::int64) length * to + from - 1) / from;
            ASSERT_EQ (listen->audio.getNumSamples(), count);
            const auto at = [&] (juce::int64 i) { return source[(size_t) std::clamp<juce::int64> (i, 0, length - 1)]; };

            for (juce::int64 k = 0; k < count; ++k)
            {
                const auto v = k * from / to;
                const auto t = (float) ((double) (k * from - v * to) / (double) to);
                ASSERT_NEAR (listen->audio.getSample (0, (int) k), cubic (at (v - 1), at (v), at (v + 1), at (v + 2), t), 1.0e-6)
                    << "sample " << k;
            }
        }
}

TEST_F (TakeListenTest, LocalTakesAreFoundInEverySongFolderOnceEach)
{
    const auto root = temp / "My Takes";
    const auto touch = [] (const juce::File& file) { EXPECT_TRUE (file.create().wasOk()) << file.getFullPathName(); };
    touch (root.getChildFile ("Night Drive/take-1-bar1.wav"));
    touch (root.getChildFile ("Night Drive/take-1-bar1.json"));
    touch (root.getChildFile ("Older takes/2019/take-2-bar5 (2).WAV"));
    touch (root.getChildFile (".to-send/booth-take-1.wav"));
    touch (root.getChildFile ("Night Drive/.take-3-bar1.wav"));
    touch (temp / "Elsewhere/take-7-bar1.wav");

    // A folder linked in from elsewhere is searched; links back up are not
    // followed round again.
    ASSERT_EQ (::symlink ((temp / "Elsewhere").getFullPathName().toRawUTF8(), (root.getChildFile ("Linked")).getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (root.getFullPathName().toRawUTF8(), (root.getChildFile ("Night Drive/loop")).getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("..", (root.getChildFile ("Older takes/2019/up")).getFullPathName().toRawUTF8()), 0);

    const auto found = yb::findLocalTakes (root);
    std::map<juce::String, juce::File> expected {
        { "take-1-bar1", root.getChildFile ("Night Drive/take-1-bar1.wav") },
        { "take-2-bar5 (2)", root.getChildFile ("Older takes/2019/take-2-bar5 (2).WAV") },
        { "take-7-bar1", root.getChildFile ("Linked/take-7-bar1.wav") },
    };
    EXPECT_EQ (found, expected);
    EXPECT_TRUE (yb::findLocalTakes (temp / "nowhere").empty());
}
