/*
 * Checks the uncompressed piece message, and the header limits it shares with the FLAC form.
 * Pieces from makePiece go through serialize and deserialize and are compared bit for bit, while
 * headers from headerFor and rawHeader, joined to a body of zeros, claim values that a real piece
 * would not have. The last test runs the readers in a child process short of address space, to
 * show that a huge claim is turned down before memory is requested for it.
 */
#include <gtest/gtest.h>

#include "protocol/PieceTestSupport.h"
#include "protocol/SessionMessages.h"

#include <cmath>
#include <limits>
#include <sys/resource.h>

using yb::test::headerFor;
using yb::test::joined;
using yb::test::makePiece;
using yb::test::rawHeader;

namespace
{
// Compares the audio by shape only; a caller that cares about the samples compares them itself.
// The doubles must be equal exactly, since they are stored without conversion.
void expectSameFields (const yb::Piece& a, const yb::Piece& b)
{
    EXPECT_EQ (a.take, b.take);
    EXPECT_EQ (a.startSample, b.startSample);
    EXPECT_EQ (a.ppq, b.ppq);
    EXPECT_EQ (a.bar, b.bar);
    EXPECT_EQ (a.bpm, b.bpm);
    EXPECT_EQ (a.numerator, b.numerator);
    EXPECT_EQ (a.denominator, b.denominator);
    EXPECT_EQ (a.sampleRate, b.sampleRate);
    EXPECT_EQ (a.audio.getNumChannels(), b.audio.getNumChannels());
    EXPECT_EQ (a.audio.getNumSamples(), b.audio.getNumSamples());
}

juce::MemoryBlock zeros (size_t size)
{
    // The true asks for cleared memory; without it the bytes would be undefined.
    juce::MemoryBlock block (size, true);
    return block;
}
} // namespace

TEST (PieceMessage, UncompressedPieceReadsBackBitForBit)
{
    auto piece = makePiece (2, 1000);
    // The smallest denormal is lost if anything flushes tiny values to zero, and -0.0 equals 0.0
    // under ==, so only a comparison of bytes notices a lost sign.
    piece.audio.setSample (1, 999, std::numeric_limits<float>::denorm_min());
    piece.audio.setSample (0, 0, -0.0f);

    const auto block = yb::serialize (piece);
    ASSERT_EQ (block.getSize(), 60u + 2 * 1000 * 4);
    EXPECT_EQ (yb::tagOf (block), yb::tags::piece);

    const auto read = yb::deserialize (block);
    ASSERT_TRUE (read);
    expectSameFields (*read, piece);
    // 1000 samples of 4 bytes make 4000 bytes a channel.
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (std::memcmp (read->audio.getReadPointer (channel), piece.audio.getReadPointer (channel), 4000), 0);

    // Channel by channel: all of channel 0 comes before channel 1.
    float first = 0.0f;
    // Skips the 60-byte header and the 4000 bytes of channel 0. Copying avoids reading a float
    // through a char pointer.
    std::memcpy (&first, static_cast<const char*> (block.getData()) + 60 + 4000, 4);
    EXPECT_EQ (first, piece.audio.getSample (1, 0));
}

TEST (PieceMessage, UncompressedSizeMustBeExact)
{
    const auto block = yb::serialize (makePiece (1, 960));
    ASSERT_EQ (block.getSize(), 60u + 3840u);
    EXPECT_TRUE (yb::deserialize (block));

    auto longer = block;
    longer.append ("x", 1);
    auto shorter = block;
    shorter.setSize (block.getSize() - 1);
    EXPECT_FALSE (yb::deserialize (longer));
    EXPECT_FALSE (yb::deserialize (shorter));

    // One byte short of a whole header.
    EXPECT_FALSE (yb::deserialize (juce::MemoryBlock (block.getData(), 59)));
}

TEST (PieceMessage, EmptyPieceKeepsItsChannels)
{
    // No samples means no body, so the header alone is a complete message; the FLAC reader refuses
    // the same thing for want of a stream.
    const auto read = yb::deserialize (yb::serialize (makePiece (3, 0)));
    ASSERT_TRUE (read);
    EXPECT_EQ (read->audio.getNumChannels(), 3);
    EXPECT_EQ (read->audio.getNumSamples(), 0);
}

TEST (PieceMessage, HeaderBoundsHoldForEveryPieceReader)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // change turns a good header into the case at hand, and valid is the verdict expected from
    // readPieceHeader and from both piece readers alike.
    struct Case { const char* what; std::function<void (yb::PieceHeader&)> change; bool valid; };
    // Most limits are tried on both sides, the last value allowed and the first one refused. NaN
    // has its own rows because every ordering comparison with it is false, so a check written as
    // "below the minimum or above the maximum" would let it through.
    const Case cases[] = {
        { "defaults", [] (auto&) {}, true },
        { "8 channels", [] (auto& h) { h.channels = 8; }, true },
        { "9 channels", [] (auto& h) { h.channels = 9; }, false },
        { "0 channels", [] (auto& h) { h.channels = 0; }, false },
        { "negative samples", [] (auto& h) { h.samples = -1; }, false },
        { "11520001 samples", [] (auto& h) { h.samples = 11520001; }, false },
        { "take -1", [] (auto& h) { h.take = -1; }, false },
        { "rate 8000", [] (auto& h) { h.sampleRate = 8000.0; }, true },
        { "rate 384000", [] (auto& h) { h.sampleRate = 384000.0; }, true },
        { "rate 7999", [] (auto& h) { h.sampleRate = 7999.0; }, false },
        { "rate 384001", [] (auto& h) { h.sampleRate = 384001.0; }, false },
        { "rate NaN", [nan] (auto& h) { h.sampleRate = nan; }, false },
        { "tempo 999.99", [] (auto& h) { h.bpm = 999.99; }, true },
        { "tempo 0", [] (auto& h) { h.bpm = 0.0; }, false },
        { "tempo 1000", [] (auto& h) { h.bpm = 1000.0; }, false },
        { "tempo NaN", [nan] (auto& h) { h.bpm = nan; }, false },
        { "64/64", [] (auto& h) { h.numerator = 64; h.denominator = 64; }, true },
        { "0/4", [] (auto& h) { h.numerator = 0; }, false },
        { "65/4", [] (auto& h) { h.numerator = 65; }, false },
        { "4/0", [] (auto& h) { h.denominator = 0; }, false },
        { "4/65", [] (auto& h) { h.denominator = 65; }, false },
        // Positions that would overflow the integer casts and sums made from them.
        { "ppq 1e7", [] (auto& h) { h.ppq = yb::PieceHeader::maxPpq; }, true },
        { "ppq -1e7", [] (auto& h) { h.ppq = -yb::PieceHeader::maxPpq; }, true },
        { "ppq just over 1e7", [] (auto& h) { h.ppq = std::nextafter (yb::PieceHeader::maxPpq, 2.0e7); }, false },
        { "ppq 1e300", [] (auto& h) { h.ppq = 1.0e300; }, false },
        { "ppq -1e300", [] (auto& h) { h.ppq = -1.0e300; }, false },
        { "ppq NaN", [nan] (auto& h) { h.ppq = nan; }, false },
        { "ppq +inf", [inf] (auto& h) { h.ppq = inf; }, false },
        { "ppq -inf", [inf] (auto& h) { h.ppq = -inf; }, false },
        { "start 2^50", [] (auto& h) { h.startSample = yb::PieceHeader::maxStartSample; }, true },
        { "start -2^50", [] (auto& h) { h.startSample = -yb::PieceHeader::maxStartSample; }, true },
        { "start 2^50 + 1", [] (auto& h) { h.startSample = yb::PieceHeader::maxStartSample + 1; }, false },
        { "start -2^50 - 1", [] (auto& h) { h.startSample = -yb::PieceHeader::maxStartSample - 1; }, false },
        { "start int64 max", [] (auto& h) { h.startSample = std::numeric_limits<int64_t>::max(); }, false },
        { "start int64 min", [] (auto& h) { h.startSample = std::numeric_limits<int64_t>::min(); }, false },
        { "rate +inf", [inf] (auto& h) { h.sampleRate = inf; }, false },
        { "tempo +inf", [inf] (auto& h) { h.bpm = inf; }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto h = headerFor (yb::tags::piece, 2, 10);
        c.change (h);
        // An accepted header needs its exact body: 8 channels of 10 samples take 320 bytes. A
        // refused one gets 80, right for the unchanged 2 x 10, so a bad rate, tempo or position is
        // the only thing wrong with its message. Computing the size from a refused header could
        // give nonsense, as -1 samples cast to size_t is enormous.
        const auto body = (c.valid ? (size_t) h.channels * (size_t) h.samples * 4 : 80u);

        // The header by itself, with no body whose size could cause the refusal.
        EXPECT_EQ (yb::readPieceHeader (rawHeader (h)).has_value(), c.valid);
        EXPECT_EQ (yb::deserialize (joined (rawHeader (h), zeros (body))).has_value(), c.valid);

        // The FLAC reader refuses the same headers before it looks at the stream.
        h.tag = yb::tags::flacPiece;
        // The encoder gets a usable channel count even where the header claims 0 or 9. For
        // accepted headers the stream matches the claim, so the reader has no other reason to
        // refuse.
        auto piece = makePiece (c.valid ? h.channels : 2, 10);
        const auto flac = yb::serializeFlac (piece);
        const juce::MemoryBlock stream (static_cast<const char*> (flac.getData()) + 60, flac.getSize() - 60);
        EXPECT_EQ (yb::deserializeFlac (joined (rawHeader (h), stream)).has_value(), c.valid);
    }
}

TEST (PieceMessage, ReadersKeepToTheirOwnTags)
{
    const auto piece = makePiece (1, 8);
    EXPECT_FALSE (yb::deserialize (yb::serializeFlac (piece)));
    EXPECT_FALSE (yb::deserializeFlac (yb::serialize (piece)));

    auto opus = yb::serialize (piece);
    const auto tag = yb::tags::opusPiece;
    // Only the first four bytes change, so apart from its tag this is still a well-formed
    // uncompressed piece. readPieceHeader accepts the tag and leaves it to each reader to turn
    // away what is not its own.
    std::memcpy (opus.getData(), &tag, 4);
    EXPECT_FALSE (yb::deserialize (opus));
    EXPECT_EQ (yb::readPieceHeader (opus)->tag, yb::tags::opusPiece);
}

namespace
{
// Leaves the process far less address space than the claimed samples need, so
// a reader that sized its buffer from the header alone would fail to allocate
// and end the process instead of returning no value.
bool refusedWithoutRoomToAllocate (const juce::MemoryBlock& piece, const juce::MemoryBlock& flacPiece)
{
    // The first number in statm is the process's total size in pages. Zero stands for "could not
    // be read" and makes the function return false below, so the test fails instead of passing
    // unproved.
    long pages = 0;
    if (FILE* statm = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose (statm);
    }

    const rlim_t spare = 64u << 20; // the claim needs 368 MB
    // The limit counts everything already mapped, so the spare room is added to the present size.
    // Only the soft limit is lowered.
    const rlimit limit { (rlim_t) pages * (rlim_t) getpagesize() + spare, RLIM_INFINITY };
    if (pages == 0 || setrlimit (RLIMIT_AS, &limit) != 0)
        return false;

    // A trial request about as large as the claim. If it succeeds the function reports failure,
    // and the child is about to exit, so the block is not freed.
    if (std::malloc (368u << 20) != nullptr) // the limit must bite, or the test proves nothing
        return false;

    return ! yb::deserialize (piece) && ! yb::deserializeFlac (flacPiece);
}
} // namespace

TEST (PieceMessageDeathTest, HugeClaimInATinyBlockIsRefusedBeforeAllocating)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
#else
    const int claimed = yb::PieceHeader::maxSamples;
    // Eight channels at the largest sample count are within the header's limits, so the refusal
    // has to come from comparing the claim with the single byte of body.
    auto piece = joined (rawHeader (headerFor (yb::tags::piece, 8, claimed)), zeros (1));
    auto flacPiece = joined (rawHeader (headerFor (yb::tags::flacPiece, 8, claimed)), zeros (1));
    ASSERT_EQ (piece.getSize(), 61u);

    // The statement runs in a child process, which keeps the lowered limit away from the other
    // tests. _Exit skips static destructors and exit handlers, which would otherwise run under
    // that limit. Code 0 means that both readers refused.
    EXPECT_EXIT (std::_Exit (refusedWithoutRoomToAllocate (piece, flacPiece) ? 0 : 1),
                 ::testing::ExitedWithCode (0), "");
#endif
}
