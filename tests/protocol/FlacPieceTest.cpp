/*
 * Checks the FLAC form of a piece, a 60-byte header followed by a FLAC stream, against our own
 * reader and writer and against the flac and sox command-line tools. The same exactSample values
 * feed makePiece and rawSamples, so samples from either side can be compared without tolerance.
 * streamOf takes the header off a message and rspfWith puts a chosen one on, which lets a test
 * pair a stream with a header that contradicts it. The tools have to be installed: where one is
 * missing, the tests that use it fail instead of being skipped.
 */
#include <gtest/gtest.h>

#include "protocol/PieceTestSupport.h"
#include "support/TempFolder.h"

using yb::test::exactSample;
using yb::test::headerFor;
using yb::test::joined;
using yb::test::makePiece;
using yb::test::rawHeader;

namespace
{
// 2^23, the full scale of signed 24-bit samples. exactSample divides by the same number, so
// multiplying by it gives back the whole number exactly.
constexpr float fullScale24 = 8388608.0f;

// Runs a reference tool; true when it ran and succeeded.
bool run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdErr))
        return false;
    // Drained before waiting: a tool that filled the pipe with messages would otherwise block
    // until the timeout.
    process.readAllProcessOutput();
    return process.waitForProcessToFinish (30000) && process.getExitCode() == 0;
}

// The line travels as a single argument, so /bin/sh interprets its quotes, pipe and redirection. A
// pipeline's exit code is that of its last command, which is flac in the piped encoding below.
bool runShell (const juce::String& line) { return run ({ "/bin/sh", "-c", line }); }

// The header's fields add up to 60 bytes. The block must be at least that long, as the unsigned
// subtraction would wrap round for a shorter one; an empty result of serializeFlac must not come
// here.
juce::MemoryBlock streamOf (const juce::MemoryBlock& rspf)
{
    return { static_cast<const char*> (rspf.getData()) + 60, rspf.getSize() - 60 };
}

// Tag, channels and samples are set, the other fields keep their defaults. Streams of 48000 Hz and
// of 22050 Hz are both accepted under such a header, so the reader does not insist that the two
// rates agree.
juce::MemoryBlock rspfWith (const juce::MemoryBlock& flac, int channels, int samples)
{
    return joined (rawHeader (headerFor (yb::tags::flacPiece, channels, samples)), flac);
}

// Interleaved little-endian signed samples of the given width.
juce::MemoryBlock rawSamples (int channels, int samples, int bytesPerSample)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < samples; ++i)
        for (int channel = 0; channel < channels; ++channel)
        {
            // Three bytes keep the 24-bit value, two drop its low 8 bits. The shift rounds
            // downwards, also below zero: channel 0, sample 1 is -7992081, which becomes -31220 in
            // 16 bits.
            const auto value = (int32_t) std::lround (exactSample (channel, i) * fullScale24) >> (8 * (3 - bytesPerSample));
            for (int b = 0; b < bytesPerSample; ++b)
                out.writeByte ((char) ((value >> (8 * b)) & 0xff));
        }
    return out.getMemoryBlock();
}

// The stream's own count of samples: 36 bits in its STREAMINFO block.
void setStreamLength (juce::MemoryBlock& flac, uint64_t samples)
{
    auto* bytes = static_cast<uint8_t*> (flac.getData());
    ASSERT_EQ (std::memcmp (bytes, "fLaC", 4), 0);
    // The stream starts with a 4-byte marker and a 4-byte block header, so STREAMINFO begins at
    // byte 8. The upper half of its byte 13 belongs to the sample width and is kept; the lower
    // half takes bits 32 to 35 of the count. For 2^32 + 4799 that half becomes 1 and the next four
    // bytes 00 00 12 BF.
    bytes[8 + 13] = (uint8_t) ((bytes[8 + 13] & 0xf0) | ((samples >> 32) & 0x0f));
    for (int b = 0; b < 4; ++b)
        bytes[8 + 14 + b] = (uint8_t) (samples >> (8 * (3 - b)));
}

class FlacPiece : public ::testing::Test
{
protected:
    // A stream made by the reference encoder from our known samples; an empty
    // block when the tool failed.
    juce::MemoryBlock encodeWithFlacTool (int channels, int samples, bool lengthKnown = true)
    {
        const auto raw = folder / "in.raw";
        const auto flac = folder / "out.flac";
        raw.replaceWithData (rawSamples (channels, samples, 3).getData(), (size_t) (channels * samples * 3));

        // Raw input carries no description of itself, so width, sign, byte order, rate and
        // channels must all be given, and must match what rawSamples writes.
        const juce::String options = "-s -f --force-raw-format --endian=little --sign=signed --bps=24 --sample-rate=48000 --channels="
                                     + juce::String (channels);
        // Through a pipe the encoder cannot go back to write the length, so it stays 0 ("unknown").
        const bool ok = lengthKnown ? runShell ("flac " + options + " -o '" + flac.getFullPathName() + "' '" + raw.getFullPathName() + "'")
                                    : runShell ("cat '" + raw.getFullPathName() + "' | flac " + options + " -c - > '" + flac.getFullPathName() + "'");
        juce::MemoryBlock block;
        if (ok)
            flac.loadFileAsData (block);
        return block;
    }

    yb::test::TempFolder folder;
};

// Step is the distance between two neighbouring values at the stream's width. Flooring to it
// repeats the downward shift in rawSamples: with 1/32768, sample 1 of channel 0 is expected as
// -31220/32768. At the default step the values are already whole multiples. Both steps are powers
// of two, so exact comparison of floats holds.
void expectExactSamples (const yb::Piece& piece, int channels, int samples, float step = 1.0f / fullScale24)
{
    // The shape is checked first, or getSample could be asked for samples that are not there.
    ASSERT_EQ (piece.audio.getNumChannels(), channels);
    ASSERT_EQ (piece.audio.getNumSamples(), samples);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < samples; ++i)
        {
            const float expected = std::floor (exactSample (channel, i) / step) * step;
            if (piece.audio.getSample (channel, i) != expected)
            {
                ADD_FAILURE() << "channel " << channel << " sample " << i << ": " << piece.audio.getSample (channel, i)
                              << " instead of " << expected;
                // One mismatch is enough; a wrong decoder would otherwise report thousands.
                return;
            }
        }
}
} // namespace

TEST_F (FlacPiece, RoundTripKeepsFieldsAndTwentyFourBitSamples)
{
    // Mono, stereo, the largest channel count a header allows, and a piece without samples, which
    // still has to carry a stream after its header.
    for (auto [channels, samples] : { std::pair { 1, 960 }, { 2, 24000 }, { 8, 333 }, { 2, 0 } })
    {
        SCOPED_TRACE (juce::String (channels) + " x " + juce::String (samples));
        const auto piece = makePiece (channels, samples);
        const auto block = yb::serializeFlac (piece);
        ASSERT_GT (block.getSize(), 60u);

        const auto read = yb::deserializeFlac (block);
        ASSERT_TRUE (read);
        EXPECT_EQ (read->take, piece.take);
        EXPECT_EQ (read->startSample, piece.startSample);
        EXPECT_EQ (read->ppq, piece.ppq);
        EXPECT_EQ (read->bpm, piece.bpm);
        EXPECT_EQ (read->numerator, piece.numerator);
        EXPECT_EQ (read->denominator, piece.denominator);
        EXPECT_EQ (read->sampleRate, piece.sampleRate);
        expectExactSamples (*read, channels, samples);
    }

    EXPECT_TRUE (yb::serializeFlac (yb::Piece {}).isEmpty()); // no channels: no encoder
}

TEST_F (FlacPiece, ReferenceDecoderReadsOurStream)
{
    const int channels = 2, samples = 5000;
    const auto flacFile = folder / "ours.flac";
    const auto rawFile = folder / "decoded.raw";
    // The tool knows nothing of the piece header, so it gets the bare stream.
    const auto stream = streamOf (yb::serializeFlac (makePiece (channels, samples)));
    ASSERT_TRUE (flacFile.replaceWithData (stream.getData(), stream.getSize()));

    ASSERT_TRUE (run ({ "flac", "-d", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
                        "-o", rawFile.getFullPathName(), flacFile.getFullPathName() }));

    juce::MemoryBlock decoded;
    ASSERT_TRUE (rawFile.loadFileAsData (decoded));
    EXPECT_TRUE (decoded == rawSamples (channels, samples, 3)) << "flac -d gave other samples (" << decoded.getSize() << " bytes)";
}

TEST_F (FlacPiece, StreamsFromTheReferenceToolsReadExactly)
{
    // One block of the encoder's usual 4096 samples and a short last one of 17.
    const auto flacMade = encodeWithFlacTool (2, 4096 + 17);
    ASSERT_FALSE (flacMade.isEmpty());
    const auto read = yb::deserializeFlac (rspfWith (flacMade, 2, 4096 + 17));
    ASSERT_TRUE (read);
    expectExactSamples (*read, 2, 4096 + 17);

    const auto lengthUnknown = encodeWithFlacTool (1, 3000, false);
    ASSERT_FALSE (lengthUnknown.isEmpty());
    const auto readUnknown = yb::deserializeFlac (rspfWith (lengthUnknown, 1, 3000));
    ASSERT_TRUE (readUnknown);
    expectExactSamples (*readUnknown, 1, 3000);
    // With no length in the stream, the header's count can only be checked against the samples
    // actually decoded: one too many and one too few are both refused.
    EXPECT_FALSE (yb::deserializeFlac (rspfWith (lengthUnknown, 1, 3001)));
    EXPECT_FALSE (yb::deserializeFlac (rspfWith (lengthUnknown, 1, 2999)));

    // sox, 16 bits.
    const auto raw = folder / "sox.raw";
    const auto soxFlac = folder / "sox.flac";
    // 2000 mono samples of two bytes each; -L below tells sox that the low byte comes first.
    ASSERT_TRUE (raw.replaceWithData (rawSamples (1, 2000, 2).getData(), 4000));
    ASSERT_TRUE (run ({ "sox", "-t", "raw", "-r", "22050", "-e", "signed", "-b", "16", "-c", "1", "-L",
                        raw.getFullPathName(), soxFlac.getFullPathName() }));
    juce::MemoryBlock soxMade;
    ASSERT_TRUE (soxFlac.loadFileAsData (soxMade));
    const auto readSox = yb::deserializeFlac (rspfWith (soxMade, 1, 2000));
    ASSERT_TRUE (readSox);
    expectExactSamples (*readSox, 1, 2000, 1.0f / 32768.0f);
}

TEST_F (FlacPiece, StreamsThatDisagreeWithTheHeaderAreRefused)
{
    const int samples = 4800;
    auto oneShort = encodeWithFlacTool (2, samples - 1);
    ASSERT_FALSE (oneShort.isEmpty());

    // The stream says what it holds: the header's count is one more.
    EXPECT_FALSE (yb::deserializeFlac (rspfWith (oneShort, 2, samples)));
    EXPECT_TRUE (yb::deserializeFlac (rspfWith (oneShort, 2, samples - 1)));

    // The stream's own header claims one sample more than it holds.
    auto claimsMore = oneShort;
    // Header and stream now agree on 4800, yet the frames hold 4799, so comparing the two counts
    // is not enough.
    setStreamLength (claimsMore, samples);
    EXPECT_FALSE (yb::deserializeFlac (rspfWith (claimsMore, 2, samples)));

    // A length past 32 bits is not cut down to its low bits.
    auto claimsHuge = oneShort;
    // The low 32 bits are 4799, just what the header says: a count cut to 32 bits would pass.
    setStreamLength (claimsHuge, (1ull << 32) + (uint64_t) (samples - 1));
    EXPECT_FALSE (yb::deserializeFlac (rspfWith (claimsHuge, 2, samples - 1)));

    // One sample more than the header says.
    const auto ours = yb::serializeFlac (makePiece (2, samples));
    EXPECT_FALSE (yb::deserializeFlac (rspfWith (streamOf (ours), 2, samples - 1)));
    // Another channel count.
    EXPECT_FALSE (yb::deserializeFlac (rspfWith (streamOf (ours), 1, samples)));
    // A wrong channel count is refused in both directions, fewer and more than the stream's two.
    EXPECT_FALSE (yb::deserializeFlac (rspfWith (streamOf (ours), 3, samples)));
}

TEST_F (FlacPiece, DamagedStreamsAreRefused)
{
    const auto ours = yb::serializeFlac (makePiece (2, 9000));
    // The untouched message has to read first, so that each refusal below is due to the damage.
    ASSERT_TRUE (yb::deserializeFlac (ours));

    auto cut = ours;
    cut.setSize (ours.getSize() - 10);
    EXPECT_FALSE (yb::deserializeFlac (cut));

    auto flipped = ours;
    static_cast<uint8_t*> (flipped.getData())[ours.getSize() - 200] ^= 0x10; // fails the frame's CRC
    EXPECT_FALSE (yb::deserializeFlac (flipped));

    auto trailing = ours;
    // Bytes after the stream are an error here, whereas unpackMessages ignores those after its
    // last message.
    trailing.append ("not flac at all", 15);
    EXPECT_FALSE (yb::deserializeFlac (trailing));

    // Only the marker, with no STREAMINFO behind it.
    EXPECT_FALSE (yb::deserializeFlac (joined (rawHeader (headerFor (yb::tags::flacPiece, 2, 9000)), juce::MemoryBlock ("fLaC", 4))));
    // Even a claim of zero samples needs a stream: the empty piece in the round trip test is
    // accepted because it has one.
    EXPECT_FALSE (yb::deserializeFlac (rawHeader (headerFor (yb::tags::flacPiece, 2, 0)))); // exactly 60 bytes
}
