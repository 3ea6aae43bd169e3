/*
 * Drives the beat decoder with whole messages and compares the pieces it hands out with a
 * reference. Opus messages form a stream: one flagged as a start opens it, later ones add packets
 * and announce pieces, and one flagged as an end closes it. FLAC and raw messages stand alone and
 * leave such a stream untouched. Collector takes the pieces from the sink, and its joined audio is
 * compared sample for sample. Refusal (add returns false) is kept apart from a message that is
 * accepted but yields nothing or ends the stream.
 */
#include <gtest/gtest.h>

#include "beat/BeatDecoder.h"
#include "beat/MusicResampler.h"
#include "beat/OpusFixture.h"
#include "beat/PlaybackQueue.h"
#include "protocol/PieceMessages.h"
#include "support/TempFolder.h"

#include <FLAC/stream_encoder.h>

#include <cmath>
#include <limits>

using namespace yb::test;

namespace
{
// Keeps the pieces in the order they were handed out. The sink holds a pointer to this object, so
// the collector must stay alive and in place for as long as the sink is used.
struct Collector
{
    std::vector<yb::Piece> pieces;

    yb::BeatDecoder::PieceSink sink()
    {
        return [this] (yb::Piece&& piece) { pieces.push_back (std::move (piece)); };
    }

    // Every piece's audio, one after the other.
    Stereo joined() const
    {
        // Reads channels 0 and 1 of every piece, so it is for decoded Opus audio, which is stereo.
        // Raw pieces may have one channel and must be looked at directly.
        Stereo out;
        for (const auto& piece : pieces)
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto* samples = piece.audio.getReadPointer (ch);
                out[(size_t) ch].insert (out[(size_t) ch].end(), samples, samples + piece.audio.getNumSamples());
            }
        return out;
    }

    int total() const
    {
        int sum = 0;
        for (const auto& piece : pieces)
            sum += piece.audio.getNumSamples();
        return sum;
    }
};

// Quarter notes from sample 0 at a constant tempo: at 120 BPM and 48 kHz, position 96000 is two
// seconds, and 96000 × 120 / (48000 × 60) = 4.0.
double ppqAt (int64_t position, const Header& h) { return (double) position * h.bpm / (h.sampleRate * 60.0); }

// The rate has to be set before ppqAt is called, since that reads it from the header. The bar
// counts from 0 and takes four quarter notes to a bar, so ppq 4.0 is bar 1.
Header at (int64_t startSample, int samples, double sampleRate = 48000.0)
{
    Header h;
    h.startSample = startSample;
    h.sampleRate = sampleRate;
    h.ppq = ppqAt (startSample, h);
    h.bar = (int) (h.ppq / 4.0);
    h.samples = samples;
    return h;
}

// The count is cut to what is there, so the last message of a stream may hold fewer packets. The
// start is not checked and must not lie past the end.
std::vector<Packet> slice (const std::vector<Packet>& packets, size_t from, size_t count)
{
    return { packets.begin() + (ptrdiff_t) from, packets.begin() + (ptrdiff_t) std::min (packets.size(), from + count) };
}

// The first index where actual differs from expected[offset...], or -1.
int firstDifference (const std::vector<float>& actual, const std::vector<float>& expected, size_t offset, size_t count)
{
    // Running out of either vector counts as a difference, so output that is too short cannot pass
    // as equal. The comparison is exact, without a tolerance, and the index returned is the one in
    // actual.
    for (size_t i = 0; i < count; ++i)
        if (offset + i >= expected.size() || i >= actual.size() || actual[i] != expected[offset + i])
            return (int) i;
    return -1;
}

// Only exact zeros count as silence. From may equal the size, which gives true for the empty rest,
// but must not be larger.
bool silentFrom (const std::vector<float>& samples, size_t from)
{
    return std::all_of (samples.begin() + (ptrdiff_t) from, samples.end(), [] (float s) { return s == 0.0f; });
}

// An RSPF piece of silence at 48 kHz, its stream from libFLAC's own encoder
// in blocks of 65535 samples (beyond the streamable subset, so that even four
// minutes in eight channels take about a second to make).
juce::MemoryBlock rspfOfSilence (int channels, int samples)
{
    Bytes out;
    auto h = at (0, samples);
    h.channels = channels;
    writeHeader (out, "RSPF", h);

    std::unique_ptr<FLAC__StreamEncoder, void (*) (FLAC__StreamEncoder*)> encoder (FLAC__stream_encoder_new(),
                                                                                FLAC__stream_encoder_delete);
    FLAC__stream_encoder_set_channels (encoder.get(), (uint32_t) channels);
    FLAC__stream_encoder_set_bits_per_sample (encoder.get(), 24);
    FLAC__stream_encoder_set_sample_rate (encoder.get(), 48000);
    FLAC__stream_encoder_set_compression_level (encoder.get(), 0);
    FLAC__stream_encoder_set_streamable_subset (encoder.get(), false);
    FLAC__stream_encoder_set_blocksize (encoder.get(), 65535);
    // With no seek callback the encoder cannot go back to fill in the length at the end, so the
    // estimate given here is what the stream's own header states. It has to be the true length.
    FLAC__stream_encoder_set_total_samples_estimate (encoder.get(), (FLAC__uint64) samples);

    const auto write = [] (const FLAC__StreamEncoder*, const FLAC__byte bytes[], size_t size, uint32_t, uint32_t, void* to) {
        static_cast<Bytes*> (to)->append ({ bytes, bytes + size });
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    };
    // The callback appends to out, which already holds the piece header, so the FLAC stream
    // follows directly after it. Any failure here or below returns an empty block.
    if (FLAC__stream_encoder_init_stream (encoder.get(), write, nullptr, nullptr, nullptr, &out)
        != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return {};

    // Every channel points at the same block of zeros, so the memory needed does not grow with the
    // channel count. The last round passes only what is left.
    const std::vector<FLAC__int32> zeros (65535, 0);
    const std::vector<const FLAC__int32*> channelData ((size_t) channels, zeros.data());
    for (int left = samples; left > 0; left -= 65535)
        if (! FLAC__stream_encoder_process (encoder.get(), channelData.data(), (uint32_t) std::min (left, 65535)))
            return {};
    if (! FLAC__stream_encoder_finish (encoder.get()))
        return {};

    return out.block();
}

juce::MemoryBlock rsp2OfSilence (int channels, int samples)
{
    Bytes out;
    auto h = at (0, samples);
    h.channels = channels;
    writeHeader (out, "RSP2", h);
    // Bytes of zero are also float samples of 0.0, four bytes for each sample of each channel.
    out.append (std::vector<uint8_t> ((size_t) channels * (size_t) samples * sizeof (float), 0));
    return out.block();
}

// A stream of messages of packetsPerMessage packets, each announcing the given
// samples at consecutive positions from origin; the first starts the stream
// and the last ends it.
Collector playStream (yb::BeatDecoder& decoder, const std::vector<Packet>& packets, size_t packetsPerMessage,
                      int64_t origin, int announced, double sampleRate)
{
    Collector out;
    // Rounded up, so packets left over get a message of their own: 50 packets by two make 25
    // messages, 51 would make 26. If there is only one message it carries both flags.
    const auto messages = (packets.size() + packetsPerMessage - 1) / packetsPerMessage;
    for (size_t m = 0; m < messages; ++m)
    {
        const auto flags = (uint8_t) ((m == 0 ? streamStarts : 0) | (m + 1 == messages ? streamEnds : 0));
        const auto message = rspo (at (origin + (int64_t) m * announced, announced, sampleRate), flags, opusPreSkip,
                                   slice (packets, m * packetsPerMessage, packetsPerMessage));
        EXPECT_TRUE (decoder.add (message, out.sink()));
    }
    return out;
}

// Parts follow each other without a gap, carry the ppq of their position,
// and none reaches across the end of the piece it belongs to.
void expectContinuousParts (const Collector& out, int64_t origin, int announced, double sampleRate)
{
    auto position = origin;
    for (const auto& piece : out.pieces)
    {
        SCOPED_TRACE ("part at " + std::to_string (piece.startSample));
        const auto length = piece.audio.getNumSamples();
        ASSERT_EQ (piece.startSample, position);
        EXPECT_NEAR (piece.ppq, ppqAt (position, at (0, 0, sampleRate)), 1e-9);
        EXPECT_EQ (piece.audio.getNumChannels(), 2);
        EXPECT_EQ (piece.sampleRate, sampleRate);
        EXPECT_EQ (piece.take, 0);
        // The first and last sample must fall in the same announced piece. With 1920 announced, a
        // part of 312 samples from 1608 ends at 1919, and both divide to 0; one sample more would
        // end at 1920, which divides to 1.
        EXPECT_EQ ((position - origin) / announced, (position + length - 1 - origin) / announced);
        position += length;
    }
}
} // namespace

TEST (BeatDecoder, OpusStreamAt48kIsTheReferenceDecodingAfterThePreSkip)
{
    // The pre-skip sent in the messages has to be the real delay of the encoder used here, or
    // dropping it would not line the audio up with its source.
    ASSERT_EQ (encoderLookahead(), opusPreSkip);
    const auto packets = encodeStream (50);
    const auto reference = referenceDecode (packets);
    ASSERT_EQ (reference[0].size(), 50u * opusFrame);

    yb::BeatDecoder decoder;
    const int64_t origin = 96000;
    const auto out = playStream (decoder, packets, 2, origin, 2 * opusFrame, 48000.0);
    const auto audio = out.joined();

    ASSERT_EQ (out.total(), 50 * opusFrame);
    // The pre-skip is dropped from the front, yet the full announced length must come out. Of
    // 48000 samples the first 47688 are the reference from sample 312 on, and the end flag fills
    // the last 312 with silence.
    const auto audible = (size_t) (50 * opusFrame - opusPreSkip);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (firstDifference (audio[ch], reference[ch], opusPreSkip, audible), -1) << "channel " << ch;
        EXPECT_TRUE (silentFrom (audio[ch], audible)) << "the end fills what the decoder still held back";
    }
    expectContinuousParts (out, origin, 2 * opusFrame, 48000.0);
    EXPECT_FALSE (decoder.isStreaming());
}

TEST (BeatDecoder, OpusStreamAt44kGoesThroughTheConverterAndDropsThePreSkipWithItsDelay)
{
    const auto packets = encodeStream (50);
    const auto reference = referenceDecode (packets);

    // The converter as the decoder must use it: fed packet by packet.
    yb::MusicResampler converter;
    Stereo converted;
    // The reference goes through the converter in the same packet-sized steps as in the decoder,
    // with one converter kept for the whole stream. A new one for each packet would lose what is
    // carried from one to the next.
    for (size_t f = 0; f < packets.size(); ++f)
    {
        const float* channels[] = { reference[0].data() + f * opusFrame, reference[1].data() + f * opusFrame };
        converter.process (channels, opusFrame, converted);
    }
    // 412 × 0.91875 is 378.525, and 100 more makes 478.525, which rounds to 479. The drop is
    // worked out once in converted samples; rounding the pre-skip and the delay separately could
    // end up a sample off.
    const size_t skip = 479; // lround ((312 + 100) × 44100 / 48000 + 100)

    yb::BeatDecoder decoder;
    const int announced = 1764; // 40 ms at 44.1 kHz
    const auto out = playStream (decoder, packets, 2, 0, announced, 44100.0);
    const auto audio = out.joined();

    ASSERT_EQ (out.total(), 25 * announced);
    // The converted audio is shorter by the dropped samples than what was announced, so only the
    // part present in both is compared. What follows it must be silence.
    const auto audible = std::min (converted[0].size() - skip, (size_t) out.total());
    for (size_t ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (firstDifference (audio[ch], converted[ch], skip, audible), -1) << "channel " << ch;
        EXPECT_TRUE (silentFrom (audio[ch], audible));
    }
    expectContinuousParts (out, 0, announced, 44100.0);
}

TEST (BeatDecoder, PartsWaitForFiveMillisecondsUnlessThePieceCanBeFinished)
{
    const auto packets = encodeStream (2);
    const auto reference = referenceDecode (packets);
    const int64_t origin = 4800;

    struct Case
    {
        int preSkip;       // leaves 960 − preSkip samples after the first packet
        uint8_t flags;
        std::vector<int> firstParts; // handed out by the first message
    };
    // Five milliseconds at 48 kHz are 240 samples. Audio below that is held back unless it
    // completes the announced piece or the stream ends, so listeners are not handed scraps but
    // nothing is left over at the end either.
    const Case cases[] = {
        { 760, streamStarts, {} },                            // 200 < 240: wait
        { 660, streamStarts, { 300 } },                       // 300 ≥ 240: a part now
        { 760, streamStarts | streamEnds, { 960 } },          // the end: all of it, the rest silent
        { 0, streamStarts, { 960 } },                         // a whole piece needs no minimum
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("pre-skip " + std::to_string (c.preSkip) + ", flags " + std::to_string (c.flags));
        yb::BeatDecoder decoder;
        Collector out;
        const auto header = at (origin, opusFrame);
        ASSERT_TRUE (decoder.add (rspo (header, c.flags, c.preSkip, slice (packets, 0, 1)), out.sink()));

        ASSERT_EQ (out.pieces.size(), c.firstParts.size());
        int done = 0;
        for (size_t p = 0; p < out.pieces.size(); ++p)
        {
            EXPECT_EQ (out.pieces[p].audio.getNumSamples(), c.firstParts[p]);
            EXPECT_EQ (out.pieces[p].startSample, origin + done);
            done += c.firstParts[p];
        }

        // What the first packet leaves after the pre-skip. In the case with the end flag the piece
        // is longer than this, 960 against 200, and the remaining 760 samples have to be silent.
        const auto available = (size_t) (opusFrame - c.preSkip);
        const auto audio = out.joined();
        if (! audio[0].empty())
        {
            const auto real = std::min (available, audio[0].size());
            EXPECT_EQ (firstDifference (audio[0], reference[0], (size_t) c.preSkip, real), -1);
            EXPECT_TRUE (silentFrom (audio[0], real));
        }

        if ((c.flags & streamEnds) != 0 || done == opusFrame)
            continue;

        // The next packet finishes the piece, right after what came before.
        Collector rest;
        // Announces no samples of its own, only brings audio, so all that comes out belongs to the
        // first piece. After a part of 300 it is the missing 660 samples from origin + 300; after
        // no part at all it is the whole 960 from the origin.
        ASSERT_TRUE (decoder.add (rspo (at (origin + opusFrame, 0), noFlags, 0, slice (packets, 1, 1)), rest.sink()));
        ASSERT_EQ (rest.pieces.size(), 1u);
        EXPECT_EQ (rest.pieces[0].startSample, origin + done);
        EXPECT_EQ (rest.pieces[0].audio.getNumSamples(), opusFrame - done);
        EXPECT_NEAR (rest.pieces[0].ppq, header.ppq + done * header.bpm / (48000.0 * 60.0), 1e-12);
        EXPECT_EQ (firstDifference (rest.joined()[1], reference[1], (size_t) (c.preSkip + done), (size_t) (opusFrame - done)), -1);
    }
}

TEST (BeatDecoder, PartsAt44kWaitForFiveMillisecondsOfTheirOwnRate)
{
    // One packet converts to 879 samples; the drop is lround ((p + 100) × 44100 / 48000 + 100).
    const auto packets = encodeStream (1);
    // For 498 the drop is lround (649.41) = 649, which leaves 230 of the 879; for 520 it is lround
    // (669.63) = 670, which leaves 209. The 230 lies between 220 and the 240 that apply at 48 kHz,
    // so the first pair fails if the minimum does not follow the rate.
    for (auto [preSkip, part] : { std::pair { 498, 230 }, { 520, 0 } }) // 230 ≥ 220; 209 < 220
    {
        SCOPED_TRACE ("pre-skip " + std::to_string (preSkip));
        yb::BeatDecoder decoder;
        Collector out;
        ASSERT_TRUE (decoder.add (rspo (at (44100, 882, 44100.0), streamStarts, preSkip, packets), out.sink()));
        EXPECT_EQ (out.total(), part);
        if (part > 0)
        {
            EXPECT_EQ (out.pieces[0].startSample, 44100);
            EXPECT_EQ (out.pieces[0].sampleRate, 44100.0);
        }
    }
}

TEST (BeatDecoder, PreSkipIsClampedToTheFirstHundredMilliseconds)
{
    const auto packets = encodeStream (8);
    const auto reference = referenceDecode (packets);

    // 100 ms at 48 kHz are 4800 samples, and the eight packets hold 7680, so even the largest drop
    // leaves 2880 to compare. A negative pre-skip drops nothing, and 9000 is treated as 4800.
    for (auto [preSkip, dropped] : { std::pair { -5, 0 }, { 0, 0 }, { 312, 312 }, { 4800, 4800 }, { 9000, 4800 } })
    {
        SCOPED_TRACE ("pre-skip " + std::to_string (preSkip));
        yb::BeatDecoder decoder;
        Collector out;
        ASSERT_TRUE (decoder.add (rspo (at (0, 8 * opusFrame), streamStarts | streamEnds, preSkip, packets), out.sink()));
        const auto audio = out.joined();
        ASSERT_EQ (audio[0].size(), 8u * opusFrame);
        EXPECT_EQ (firstDifference (audio[0], reference[0], (size_t) dropped, (size_t) (8 * opusFrame - dropped)), -1);
    }
}

TEST (BeatDecoder, UnacceptableOpusHeadersAreRefused)
{
    const auto packets = encodeStream (1);
    auto base = at (0, opusFrame);
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    // Each case changes one value of a header that is otherwise accepted, so the refusal can be
    // put down to that value. The decoder is new each time, and a refused start must not leave a
    // stream open.
    struct Case
    {
        const char* name;
        void (*change) (Header&);
    };
    const Case cases[] = {
        { "take 1", [] (Header& h) { h.take = 1; } },
        { "32000 Hz", [] (Header& h) { h.sampleRate = 32000.0; } },
        { "44100.5 Hz", [] (Header& h) { h.sampleRate = 44100.5; } },
        { "no channels", [] (Header& h) { h.channels = 0; } },
        { "9 channels", [] (Header& h) { h.channels = 9; } },
        { "negative samples", [] (Header& h) { h.samples = -1; } },
        { "too many samples", [] (Header& h) { h.samples = 11520001; } },
        { "longer than the playback ring", [] (Header& h) { h.samples = yb::PlaybackQueue::audioCapacity + 1; } },
        { "tempo 0", [] (Header& h) { h.bpm = 0.0; } },
        { "tempo 1000", [] (Header& h) { h.bpm = 1000.0; } },
        { "numerator 65", [] (Header& h) { h.numerator = 65; } },
        { "denominator 0", [] (Header& h) { h.denominator = 0; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto h = base;
        c.change (h);
        yb::BeatDecoder decoder;
        Collector out;
        EXPECT_FALSE (decoder.add (rspo (h, streamStarts | streamEnds, 0, packets), out.sink()));
        EXPECT_TRUE (out.pieces.empty());
        EXPECT_FALSE (decoder.isStreaming());
    }

    yb::BeatDecoder decoder;
    Collector out;
    // NaN compares false with every number, so a check that looks only for a tempo below or above
    // the range would let it through.
    base.bpm = nan;
    EXPECT_FALSE (decoder.add (rspo (base, streamStarts, 0, packets), out.sink()));

    // 64 bytes: the header and its preamble but for one byte of the packet count.
    auto shortMessage = rspo (at (0, 0), streamStarts, 0, {});
    shortMessage.setSize (64);
    EXPECT_FALSE (decoder.add (shortMessage, out.sink()));
    EXPECT_FALSE (decoder.add (juce::MemoryBlock ("OPSR", 4), out.sink()));
    EXPECT_FALSE (decoder.add (juce::MemoryBlock(), out.sink()));

    // The values in the header are the usual ones and some bytes follow it, so the unknown tag is
    // what sets this message apart.
    Bytes otherTag;
    writeHeader (otherTag, "RSBE", at (0, opusFrame));
    otherTag.append (std::vector<uint8_t> (10, 0));
    EXPECT_FALSE (decoder.add (otherTag.block(), out.sink()));
    EXPECT_TRUE (out.pieces.empty());
}

TEST (BeatDecoder, AnyAnnouncedChannelCountGivesTheStereoDecoding)
{
    const auto stereo = encodeStream (3);
    const auto mono = encodeStream (3, 1);

    // The announced count describes the source and has no say in the decoding: output is stereo
    // whether it says 1, 2 or 8. Mono packets give two equal channels.
    for (auto [channels, packets] : { std::pair { 1, &mono }, { 1, &stereo }, { 2, &stereo }, { 8, &mono } })
    {
        SCOPED_TRACE (std::to_string (channels) + " channels announced");
        auto header = at (0, 3 * opusFrame);
        header.channels = channels;
        yb::BeatDecoder decoder;
        Collector out;
        ASSERT_TRUE (decoder.add (rspo (header, streamStarts | streamEnds, opusPreSkip, *packets), out.sink()));

        const auto reference = referenceDecode (*packets);
        const auto audio = out.joined();
        for (size_t ch = 0; ch < 2; ++ch)
            EXPECT_EQ (firstDifference (audio[ch], reference[ch], opusPreSkip, 3 * opusFrame - opusPreSkip), -1);
        if (packets == &mono)
            EXPECT_EQ (audio[0], audio[1]);
    }
}

TEST (BeatDecoder, ContinuationWithoutAStartWaitsForTheNextStart)
{
    const auto packets = encodeStream (4);
    const auto reference = referenceDecode (packets);
    yb::BeatDecoder decoder;
    Collector out;

    // Joined in the middle of a stream: accepted, nothing comes out.
    EXPECT_TRUE (decoder.add (rspo (at (0, 2 * opusFrame), noFlags, 0, slice (packets, 0, 2)), out.sink()));
    EXPECT_TRUE (decoder.add (rspo (at (1920, 2 * opusFrame), streamEnds, 0, slice (packets, 2, 2)), out.sink()));
    EXPECT_TRUE (out.pieces.empty());
    // The end flag of a stream that was never joined changes nothing. Both messages are well
    // formed, so add returns true although no audio comes out.
    EXPECT_FALSE (decoder.isStreaming());

    ASSERT_TRUE (decoder.add (rspo (at (0, 4 * opusFrame), streamStarts, opusPreSkip, packets), out.sink()));
    EXPECT_TRUE (decoder.isStreaming());
    // No end flag was sent, so the piece stays unfinished: 3840 − 312 = 3528 samples are handed
    // out, and the last 312 are still owed.
    EXPECT_EQ (out.total(), 4 * opusFrame - opusPreSkip);
    EXPECT_EQ (firstDifference (out.joined()[0], reference[0], opusPreSkip, 4 * opusFrame - opusPreSkip), -1);

    // Another rate without a new start is not this stream.
    Collector other;
    // The end flag counts only for the stream it belongs to. This message has the wrong rate, so
    // it is passed over whole and the 48 kHz stream goes on.
    EXPECT_TRUE (decoder.add (rspo (at (0, 1764, 44100.0), streamEnds, 0, slice (packets, 0, 1)), other.sink()));
    EXPECT_TRUE (other.pieces.empty());
    EXPECT_TRUE (decoder.isStreaming());
}

TEST (BeatDecoder, BadPacketLengthEndsTheStreamAtOnce)
{
    const auto packets = encodeStream (3);
    const auto good = packetList (slice (packets, 0, 2));

    struct Case
    {
        const char* name;
        int count;
        std::vector<uint8_t> tail; // after two good packets
    };
    // Each packet follows a two-byte length. The tail for 1501 really has that many bytes, so only
    // the limit on the length can stop it. A length of -1 reads as 65535 when unsigned, more than
    // the 1200 bytes that follow. The last packet may also be missing or have only half its
    // length.
    const Case cases[] = {
        { "length 0", 3, { 0, 0 } },
        { "length 1501", 3, [] { Bytes b; b.i16 (1501); b.append (std::vector<uint8_t> (1501, 0xfc)); return b.data; }() },
        { "longer than the message", 3, { 40, 0, 0xfc, 0xff, 0xfe } },
        { "length cut short", 3, { 7 } },
        { "missing packet", 3, {} },
        { "length read as unsigned", 3, [] { Bytes b; b.i16 (-1); b.append (std::vector<uint8_t> (1200, 0xfc)); return b.data; }() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = good;
        bytes.insert (bytes.end(), c.tail.begin(), c.tail.end());
        yb::BeatDecoder decoder;
        Collector out;

        // Enough is decoded before the bad packet for a part, yet none is handed out.
        EXPECT_TRUE (decoder.add (rspoRaw (at (0, 3 * opusFrame), streamStarts, opusPreSkip, c.count, bytes), out.sink()));
        EXPECT_TRUE (out.pieces.empty());
        EXPECT_FALSE (decoder.isStreaming());

        EXPECT_TRUE (decoder.add (rspo (at (3 * opusFrame, opusFrame), streamEnds, 0, slice (packets, 2, 1)), out.sink()));
        EXPECT_TRUE (out.pieces.empty()) << "the stream stays ended until the next start";
    }
}

TEST (BeatDecoder, PacketThatFailsToDecodeIsSkipped)
{
    const auto packets = encodeStream (2);
    const Packet broken { 0x03, 0x00 }; // a packet of zero frames
    const auto reference = referenceDecode (packets);

    yb::BeatDecoder decoder;
    Collector out;
    // The broken packet neither ends the stream nor leaves a gap: the length is that of two
    // packets, 1920 − 312, and the second good one decodes as if it came straight after the first.
    // A bad length is different, since the start of the next packet is then unknown.
    ASSERT_TRUE (decoder.add (rspo (at (0, 2 * opusFrame), streamStarts, opusPreSkip, { packets[0], broken, packets[1] }),
                              out.sink()));
    EXPECT_TRUE (decoder.isStreaming());
    EXPECT_EQ (out.total(), 2 * opusFrame - opusPreSkip);
    EXPECT_EQ (firstDifference (out.joined()[1], reference[1], opusPreSkip, 2 * opusFrame - opusPreSkip), -1);
}

TEST (BeatDecoder, ForgetDropsThePendingPiecesAndTheStream)
{
    const auto packets = encodeStream (6);
    yb::BeatDecoder decoder;
    Collector out;

    // 648 of 1920 handed out; the rest of the piece is pending.
    ASSERT_TRUE (decoder.add (rspo (at (0, 2 * opusFrame), streamStarts, opusPreSkip, slice (packets, 0, 1)), out.sink()));
    ASSERT_EQ (out.total(), opusFrame - opusPreSkip);

    decoder.forget();
    EXPECT_FALSE (decoder.isStreaming());
    // Accepted but silent, as for any continuation without a start. Had forget kept the pending
    // piece, this audio would have filled its remaining 1272 samples.
    EXPECT_TRUE (decoder.add (rspo (at (1920, 1920), streamEnds, 0, slice (packets, 1, 2)), out.sink()));
    EXPECT_EQ (out.pieces.size(), 1u) << "nothing more from the forgotten stream";

    // A new start begins afresh: its first part is at its own position.
    ASSERT_TRUE (decoder.add (rspo (at (48000, 2 * opusFrame), streamStarts | streamEnds, opusPreSkip, slice (packets, 3, 2)),
                              out.sink()));
    ASSERT_EQ (out.pieces.size(), 2u);
    EXPECT_EQ (out.pieces[1].startSample, 48000);
    // The piece is complete at its announced length of 1920, made of 1608 decoded samples and 312
    // of silence, with nothing added from before.
    EXPECT_EQ (out.pieces[1].audio.getNumSamples(), 2 * opusFrame);
}

TEST (BeatDecoder, NewStartReplacesTheStreamInProgress)
{
    const auto packets = encodeStream (4);
    const auto fresh = referenceDecode (slice (packets, 2, 2));
    yb::BeatDecoder decoder;
    Collector out;

    // Announces far more than two packets can fill, so about 8000 samples are still owed when the
    // next start arrives. They are dropped, not filled with silence, which is why exactly one more
    // piece is expected below.
    ASSERT_TRUE (decoder.add (rspo (at (0, 10 * opusFrame), streamStarts, opusPreSkip, slice (packets, 0, 2)), out.sink()));
    const auto before = out.pieces.size();
    ASSERT_GT (before, 0u);

    // The decoder starts from a clean state: the output is that of a fresh decoder.
    ASSERT_TRUE (decoder.add (rspo (at (96000, 2 * opusFrame), streamStarts | streamEnds, 0, slice (packets, 2, 2)), out.sink()));
    ASSERT_EQ (out.pieces.size(), before + 1);
    const auto& piece = out.pieces.back();
    EXPECT_EQ (piece.startSample, 96000);
    std::vector<float> left (piece.audio.getReadPointer (0), piece.audio.getReadPointer (0) + piece.audio.getNumSamples());
    EXPECT_EQ (firstDifference (left, fresh[0], 0, 2 * opusFrame), -1);
}

TEST (BeatDecoder, RawPiecesPassUnchangedAndLeaveTheStreamAlone)
{
    const auto packets = encodeStream (4);
    const auto reference = referenceDecode (packets);

    // Builds a raw message: the samples lie channel after channel, not interleaved, each as the
    // four bytes of its float. The memcpy takes over the bit pattern, so values can be compared
    // exactly afterwards.
    auto rsp2 = [] (int take, int channels, int samples) {
        Bytes out;
        auto h = at (12345, samples, 44100.0);
        h.take = take;
        h.channels = channels;
        h.bar = 7;
        writeHeader (out, "RSP2", h);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
            {
                const float value = sourceSample (ch, i);
                uint32_t bits;
                std::memcpy (&bits, &value, 4);
                out.integer (bits, 4);
            }
        return out.block();
    };

    yb::BeatDecoder decoder;
    Collector stream;
    ASSERT_TRUE (decoder.add (rspo (at (0, 4 * opusFrame), streamStarts, opusPreSkip, slice (packets, 0, 2)), stream.sink()));

    // One and three channels come out as they are, with no change to stereo. A raw piece without
    // samples is refused, unlike an Opus message, which may announce none and still bring packets.
    // A take other than 0 is refused as well.
    for (auto [take, channels, samples, accepted] : { std::tuple { 0, 1, 300, true }, { 0, 3, 17, true }, { 0, 2, 0, false },
                                                      { 2, 2, 300, false } })
    {
        SCOPED_TRACE ("take " + std::to_string (take) + ", " + std::to_string (samples) + " samples");
        Collector out;
        EXPECT_EQ (decoder.add (rsp2 (take, channels, samples), out.sink()), accepted);
        ASSERT_EQ (out.pieces.size(), accepted ? 1u : 0u);
        if (! accepted)
            continue;

        const auto& piece = out.pieces[0];
        EXPECT_EQ (piece.startSample, 12345);
        EXPECT_EQ (piece.sampleRate, 44100.0);
        EXPECT_EQ (piece.bar, 7);
        ASSERT_EQ (piece.audio.getNumChannels(), channels);
        ASSERT_EQ (piece.audio.getNumSamples(), samples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                ASSERT_EQ (piece.audio.getSample (ch, i), sourceSample (ch, i));
    }

    // The Opus stream carries on as if nothing had come between.
    ASSERT_TRUE (decoder.add (rspo (at (0, 0), streamEnds, 0, slice (packets, 2, 2)), stream.sink()));
    // The first message left 1608 samples and this one completes the 3840, the last 312 of them
    // silent. A raw piece that reset or moved the stream would show up as a difference here.
    EXPECT_EQ (stream.total(), 4 * opusFrame);
    EXPECT_EQ (firstDifference (stream.joined()[0], reference[0], opusPreSkip, 4 * opusFrame - opusPreSkip), -1);
}

TEST (BeatDecoder, FlacPiecesFromTheFlacToolAreHandedOut)
{
    const int samples = 4410;
    TempFolder folder;
    const auto raw = folder / "beat.raw";
    const auto flac = folder / "beat.flac";

    // 24-bit little-endian stereo of the known source.
    Bytes pcm;
    // Full scale is 2^23 = 8388608, so 0.5 becomes 4194304. Going through 32 bits keeps the two's
    // complement form of negative values, of which the lowest three bytes are written. The samples
    // are interleaved, as the tool expects for raw input.
    for (int i = 0; i < samples; ++i)
        for (int ch = 0; ch < 2; ++ch)
            pcm.integer ((uint64_t) (uint32_t) (int32_t) std::lround (sourceSample (ch, i) * 8388608.0f), 3);
    ASSERT_TRUE (raw.replaceWithData (pcm.data.data(), pcm.data.size()));

    juce::ChildProcess tool;
    // Needs the flac command on the machine that runs the test. Raw input has no header, so
    // format, channels and rate all have to be given, and they must match the bytes written above.
    ASSERT_TRUE (tool.start (juce::StringArray { "flac", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
                                                 "--bps=24", "--channels=2", "--sample-rate=44100", "-o",
                                                 flac.getFullPathName(), raw.getFullPathName() }));
    ASSERT_TRUE (tool.waitForProcessToFinish (30000));
    ASSERT_EQ (tool.getExitCode(), 0u);
    juce::MemoryBlock stream;
    ASSERT_TRUE (flac.loadFileAsData (stream));

    // Puts a piece header before the tool's stream. The claimed length is separate from the real
    // one, so that a header which disagrees with its stream can be tried.
    auto rspf = [&] (int take, int claimed) {
        Bytes out;
        auto h = at (44100, claimed, 44100.0);
        h.take = take;
        writeHeader (out, "RSPF", h);
        out.append ({ static_cast<const uint8_t*> (stream.getData()), static_cast<const uint8_t*> (stream.getData()) + stream.getSize() });
        return out.block();
    };

    yb::BeatDecoder decoder;
    Collector out;
    ASSERT_TRUE (decoder.add (rspf (0, samples), out.sink()));
    ASSERT_EQ (out.pieces.size(), 1u);
    const auto& piece = out.pieces[0];
    EXPECT_EQ (piece.startSample, 44100);
    EXPECT_NEAR (piece.ppq, 2.0, 1e-12);
    ASSERT_EQ (piece.audio.getNumSamples(), samples);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < samples; ++i)
            ASSERT_EQ (piece.audio.getSample (ch, i), (float) std::lround (sourceSample (ch, i) * 8388608.0f) / 8388608.0f)
                << "channel " << ch << " sample " << i;

    EXPECT_FALSE (decoder.add (rspf (1, samples), out.sink()));
    // The header claims one sample more than the stream holds; such a piece is refused, not filled
    // up or cut.
    EXPECT_FALSE (decoder.add (rspf (0, samples + 1), out.sink()));
    EXPECT_EQ (out.pieces.size(), 1u);
    EXPECT_FALSE (decoder.isStreaming());
}

TEST (BeatDecoder, StreamThatWouldHoldMoreThanFourMinutesIsEnded)
{
    const auto packets = encodeStream (1);
    yb::BeatDecoder decoder;
    Collector out;

    // Announcing without ever sending audio: the pieces, each as long as the
    // ring, pile up until they reach the bound.
    const int ring = yb::BeatDecoder::maxPieceSamples;
    int64_t announced = 0;
    // Runs for as long as another full piece still fits within maxHeld. The message after the loop
    // is the first to go over: it too is accepted, but ends the stream, and nothing that was
    // waiting is handed out.
    for (; announced + ring <= yb::BeatDecoder::maxHeld; announced += ring)
    {
        ASSERT_TRUE (decoder.add (rspo (at (announced, ring), announced == 0 ? streamStarts : noFlags, 0, {}), out.sink()));
        ASSERT_TRUE (decoder.isStreaming());
    }
    ASSERT_TRUE (decoder.add (rspo (at (announced, ring), noFlags, 0, {}), out.sink()));
    EXPECT_FALSE (decoder.isStreaming());
    EXPECT_TRUE (out.pieces.empty());

    // Packets that announce nothing: decoding stops at four minutes of held audio.
    const Packet longest { 0x03, 0x06 }; // six 20 ms frames of nothing: 120 ms of concealment
    // At 120 ms each, 2000 packets make four minutes. The 16383 here would come to more than half
    // an hour, so the bound has to act while the packets are being decoded and not after.
    std::vector<Packet> many (32767 / 2, longest);
    ASSERT_TRUE (decoder.add (rspo (at (0, 0), streamStarts, 0, many), out.sink()));
    EXPECT_FALSE (decoder.isStreaming());
    EXPECT_TRUE (out.pieces.empty());
}

TEST (BeatDecoder, AnnouncedPiecesWaitingForAudioAreBoundedInNumber)
{
    // A real start whose audio fills only part of the first announced piece;
    // after it, pieces are announced with no audio at all. Even short ones
    // end the stream once as many wait as the queue has segments.
    const auto packets = encodeStream (1);
    yb::BeatDecoder decoder;
    Collector out;
    ASSERT_TRUE (decoder.add (rspo (at (0, opusFrame), streamStarts, opusPreSkip, packets), out.sink()));
    ASSERT_EQ (out.pieces.size(), 1u);
    EXPECT_EQ (out.total(), opusFrame - opusPreSkip);
    EXPECT_EQ (firstDifference (out.joined()[0], referenceDecode (packets)[0], opusPreSkip, opusFrame - opusPreSkip), -1);

    // The first piece still lacks 312 samples, so it counts as waiting. Each round adds one, and
    // after the last there are maxPending with the stream still open; the next announcement ends
    // it. Ten samples a piece keep the total length small, so that it is the number that counts.
    int64_t position = opusFrame;
    for (size_t waiting = 1; waiting < yb::BeatDecoder::maxPending; ++waiting, position += 10)
    {
        ASSERT_TRUE (decoder.add (rspo (at (position, 10), noFlags, 0, {}), out.sink()));
        ASSERT_TRUE (decoder.isStreaming()) << waiting + 1 << " pieces waiting";
    }

    ASSERT_TRUE (decoder.add (rspo (at (position, 10), noFlags, 0, {}), out.sink()));
    EXPECT_FALSE (decoder.isStreaming());
    EXPECT_EQ (out.pieces.size(), 1u);
}

TEST (BeatDecoder, PiecesLongerThanThePlaybackRingAreRefusedFromTheirHeader)
{
    const int ring = yb::PlaybackQueue::audioCapacity;

    // Samples is compared only for accepted messages. For FLAC the refusal has to come from the
    // header, before decoding: four minutes in eight channels are 11520000 × 8 × 4 bytes of float
    // samples.
    struct Case
    {
        const char* what;
        juce::MemoryBlock message;
        int samples;
        bool accepted;
    };
    const Case cases[] = {
        { "FLAC as long as the ring", rspfOfSilence (2, ring), ring, true },
        { "FLAC one sample longer", rspfOfSilence (2, ring + 1), ring + 1, false },
        // Eight kilobytes that decode to 368 MB.
        { "FLAC of four minutes in eight channels", rspfOfSilence (8, yb::PieceHeader::maxSamples), 0, false },
        { "raw as long as the ring", rsp2OfSilence (1, ring), ring, true },
        { "raw one sample longer", rsp2OfSilence (1, ring + 1), ring + 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A builder that failed returns an empty block, which the decoder would refuse as well.
        // Without this check the cases that expect a refusal would then pass for the wrong reason.
        ASSERT_GT (c.message.getSize(), yb::PieceHeader::size);
        yb::BeatDecoder decoder;
        Collector out;
        EXPECT_EQ (decoder.add (c.message, out.sink()), c.accepted);
        EXPECT_EQ (out.pieces.size(), c.accepted ? 1u : 0u);
        if (c.accepted && out.pieces.size() == 1)
            EXPECT_EQ (out.pieces[0].audio.getNumSamples(), c.samples);
    }
    // Shows that the message itself is small, so a limit on message size would not stop it. The
    // index is the row of the eight-channel case and has to follow it if the table is reordered.
    EXPECT_LT (cases[2].message.getSize(), 16384u);
}
