/*
 * Checks which byte streams pass as having a chunk chain that fits the file. Small WAV and AIFF
 * files are written in memory, then given extra, overlong or very many chunks. Each variant goes
 * through the check as a stream, which must be back at its start when the answer is yes.
 */
#include "base/AudioChunks.h"

#include "support/ChunkedFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace
{
// Returns an empty block if no writer can be made; the caller's size check then fails the test.
// The inner scope matters: the writer owns the stream once created, and destroying it finishes the
// file before bytes is returned. Only when creation fails does the stream have to be deleted here.
juce::MemoryBlock written (juce::AudioFormat& format)
{
    juce::MemoryBlock bytes;
    {
        auto* out = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out, 48000.0, 1, 16, {}, 0));
        if (writer == nullptr)
        {
            delete out;
            return {};
        }
        juce::AudioBuffer<float> tone (1, 480);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.25f * std::sin (0.05f * (float) i));
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }
    return bytes;
}

juce::MemoryBlock withEmptyChunks (const juce::MemoryBlock& bytes, int count)
{
    auto result = bytes;
    for (int i = 0; i < count; ++i)
        result = yb::test::withChunkFirst (result, "JUNK", 0, 0);
    return result;
}

juce::MemoryBlock bytesOf (const char* text) { return { text, std::strlen (text) }; }
} // namespace

TEST (AudioChunks, ChunkChainsThatRunPastTheFileOrNeverEndAreRefused)
{
    juce::WavAudioFormat wavFormat;
    juce::AiffAudioFormat aiffFormat;
    const auto wav = written (wavFormat);
    const auto aiff = written (aiffFormat);
    // 480 mono samples of 16 bits are 960 bytes, so a larger file holds the audio and its headers.
    ASSERT_GT (wav.getSize(), 960u);
    ASSERT_GT (aiff.getSize(), 960u);

    auto rf64 = wav;
    std::memcpy (rf64.getData(), "RF64", 4);
    juce::MemoryBlock cutShort (wav.getData(), wav.getSize() - 1);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool fits;
    };
    // The "one more" case follows from the 12-byte RIFF header: once the new chunk's own header is
    // read, the old file less those 12 bytes remains, and the chunk claims one byte beyond that.
    // Text and the three bytes pass because they hold no chunk chain to refuse.
    const Case cases[] = {
        { "a WAV as written", wav, true },
        { "an AIFF as written", aiff, true },
        { "a chunk that fits", yb::test::withChunkFirst (wav, "JUNK", 32), true },
        { "a chunk of odd length and its pad byte", yb::test::withChunkFirst (wav, "JUNK", 31, 32), true },
        { "an AIFF chunk that fits", yb::test::withChunkFirst (aiff, "APPL", 32, 32, true), true },
        { "a chunk longer than the file", yb::test::withChunkFirst (wav, "smpl", 0x7ffffff0u), false },
        { "a chunk as long as the rest of the file and one more",
          yb::test::withChunkFirst (wav, "JUNK", (uint32_t) wav.getSize() - 12 + 1, 0), false },
        { "an AIFF chunk longer than the file", yb::test::withChunkFirst (aiff, "APPL", 0x00ffffffu, 32, true), false },
        { "the file cut a byte short", cutShort, false },
        { "4000 chunks", withEmptyChunks (wav, 4000), true },
        { "5000 chunks", withEmptyChunks (wav, 5000), false },
        { "the over-4-GB form", rf64, false },
        { "text", bytesOf ("not audio, and no chunks either"), true },
        { "three bytes", bytesOf ("RIF"), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryInputStream in (c.bytes, false);
        EXPECT_EQ (yb::chunksFit (in), c.fits);
        if (c.fits)
            EXPECT_EQ (in.getPosition(), 0) << "the reader after the check starts at the beginning";
    }
}
