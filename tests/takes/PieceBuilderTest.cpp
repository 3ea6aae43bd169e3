/*
 * Feeds blocks of audio with known timing into a PieceBuilder and checks the pieces it hands to
 * its callback. A table covers single rules: cuts at beats, at jumps and around untimed or empty
 * blocks, and the bar, tempo and signature each piece carries. A long take at an uneven rate and
 * tempo then checks that the pieces join without gap or overlap. The samples hold their own
 * timeline positions, so a piece's audio proves where it came from. A piece still open comes out
 * only through cut().
 */
#include <gtest/gtest.h>

#include "takes/PieceBuilder.h"

#include <cctype>
#include <cmath>
#include <string>
#include <ostream>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

struct Block
{
    int64_t position;
    double ppq;
    // May be 0. An empty block that continues the timeline changes nothing, while one at another
    // position ends the open piece.
    int numSamples;
    double bpm = 120.0;
    int numerator = 4;
    int denominator = 4;
    // When false, the block's audio is dropped and the open piece ends, so the next timed block
    // starts a new piece.
    bool timed = true;
};

// What one piece must look like. A 512-sample block at 23760 gives two: 240 samples up to the beat
// at 24000, and the other 272 from there.
struct Expected
{
    int64_t startSample;
    // The position of the piece's first sample, not of the beat line. At 1e-5 below a line, sample
    // 96000 is 0.24 samples early and stays in the old beat, so the next piece starts at 96001,
    // slightly past the line.
    double ppq;
    // Counted from 0. A 7/8 bar lasts 3.5 quarter notes, so 6.5 lies in bar 1 and 7.0 starts bar
    // 2.
    int bar;
    int numSamples;
    // The tempo at the piece's start. In the tempo case half a beat at 120 takes 12000 samples and
    // the other half at 60 takes 24000, so that piece is 36000 long and keeps 120.
    double bpm = 120.0;
    int numerator = 4;
    int denominator = 4;
};

struct Case
{
    const char* name;
    std::vector<Block> blocks;
    // Whether cut() follows the last block. Without it, the audio after the last cut must not show
    // up among the pieces.
    bool flush;
    std::vector<Expected> pieces;
};

// Every sample carries its own timeline position, so a piece's audio shows
// exactly which samples it holds.
void feed (yb::PieceBuilder& builder, const Block& block)
{
    // A float holds whole numbers exactly up to 16777216, far above the positions used here, so
    // the samples can be compared for equality.
    std::vector<float> samples ((size_t) block.numSamples);
    for (int i = 0; i < block.numSamples; ++i)
        samples[(size_t) i] = (float) (block.position + i);
    const float* channels[] = { samples.data() };

    yb::BlockInfo info;
    info.timed = block.timed;
    info.samplePosition = block.position;
    info.ppq = block.ppq;
    info.bpm = block.bpm;
    info.numerator = block.numerator;
    info.denominator = block.denominator;
    builder.addBlock (info, channels, block.numSamples);
}

// At 120 bpm and 48 kHz a quarter note lasts 24000 samples.
const std::vector<Case> cases {
    { "grid line inside a block", { { 23760, 0.99, 512 } }, true,
      { { 23760, 0.99, 0, 240 }, { 24000, 1.0, 0, 272 } } },
    { "piece closes exactly at the end of a block", { { 0, 0.0, 24000 }, { 24000, 1.0, 100 } }, false,
      { { 0, 0.0, 0, 24000 } } },
    { "one block over several beats", { { 0, 0.0, 60000 } }, true,
      { { 0, 0.0, 0, 24000 }, { 24000, 1.0, 0, 24000 }, { 48000, 2.0, 0, 12000 } } },
    { "the first piece starts mid-beat", { { 12000, 0.5, 20000 } }, true,
      { { 12000, 0.5, 0, 12000 }, { 24000, 1.0, 0, 8000 } } },
    { "within 1e-6 below a line counts as on it", { { 96000, 4.0 - 5e-7, 100 } }, true,
      { { 96000, 4.0 - 5e-7, 1, 100 } } },
    { "1e-6 below a line still counts as on it", { { 96000, 4.0 - 1e-6, 24000 } }, true,
      { { 96000, 4.0 - 1e-6, 1, 24000 } } },
    { "1e-5 below a line is before it", { { 96000, 4.0 - 1e-5, 100 } }, true,
      { { 96000, 4.0 - 1e-5, 0, 1 }, { 96001, 4.0 - 1e-5 + 1.0 / 24000.0, 1, 99 } } },
    { "a jump in sample position cuts mid-beat", { { 0, 0.0, 1000 }, { 50000, 2.0, 1000 } }, true,
      { { 0, 0.0, 0, 1000 }, { 50000, 2.0, 0, 1000 } } },
    { "a loop back cuts mid-beat", { { 180000, 7.5, 6000 }, { 0, 0.0, 500 } }, true,
      { { 180000, 7.5, 1, 6000 }, { 0, 0.0, 0, 500 } } },
    { "an untimed block cuts and adds nothing", { { 0, 0.0, 1000 }, { 1000, 0.0, 500, 120.0, 4, 4, false }, { 1500, 0.0625, 700 } }, true,
      { { 0, 0.0, 0, 1000 }, { 1500, 0.0625, 0, 700 } } },
    { "an empty continuing block changes nothing", { { 0, 0.0, 1000 }, { 1000, 1000.0 / 24000.0, 0 }, { 1000, 1000.0 / 24000.0, 1000 } }, true,
      { { 0, 0.0, 0, 2000 } } },
    { "an empty block elsewhere cuts", { { 0, 0.0, 1000 }, { 9000, 0.375, 0 }, { 9000, 0.375, 1000 } }, true,
      { { 0, 0.0, 0, 1000 }, { 9000, 0.375, 0, 1000 } } },
    { "a tempo change continues the piece, the next piece takes the new tempo",
      { { 0, 0.0, 12000 }, { 12000, 0.5, 48000, 60.0 } }, true,
      { { 0, 0.0, 0, 36000 }, { 36000, 1.0, 0, 24000, 60.0 } } },
    { "bars follow the time signature", { { 60000, 2.5, 24000, 120.0, 3, 4 } }, true,
      { { 60000, 2.5, 0, 12000, 120.0, 3, 4 }, { 72000, 3.0, 1, 12000, 120.0, 3, 4 } } },
    { "eighth-note bars", { { 156000, 6.5, 24000, 120.0, 7, 8 } }, true,
      { { 156000, 6.5, 1, 12000, 120.0, 7, 8 }, { 168000, 7.0, 2, 12000, 120.0, 7, 8 } } },
    { "nothing is handed over before the cut", { { 0, 0.0, 1000 } }, false, {} },
};

// GoogleTest finds this by the type of its argument, so it has to stay in the same namespace as
// Case. Failures then show the case's name instead of its raw bytes.
void PrintTo (const Case& c, std::ostream* os)
{
    *os << c.name;
}

class PieceBuilderCases : public testing::TestWithParam<Case>
{
};
} // namespace

TEST_P (PieceBuilderCases, CutsWhereExpected)
{
    const auto& c = GetParam();
    std::vector<yb::Piece> pieces;
    yb::PieceBuilder builder (rate, 1, 1.0, [&] (yb::Piece&& piece) { pieces.push_back (std::move (piece)); });
    for (const auto& block : c.blocks)
        feed (builder, block);
    if (c.flush)
        builder.cut();

    // Both lists are indexed together below, so a different count has to end the test here.
    ASSERT_EQ (pieces.size(), c.pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        SCOPED_TRACE ("piece " + std::to_string (i));
        const auto& got = pieces[i];
        const auto& want = c.pieces[i];
        // The builder leaves the take number at 0; whoever receives the piece fills it in.
        EXPECT_EQ (got.take, 0);
        EXPECT_EQ (got.startSample, want.startSample);
        EXPECT_NEAR (got.ppq, want.ppq, 1e-9);
        EXPECT_EQ (got.bar, want.bar);
        EXPECT_EQ (got.bpm, want.bpm);
        EXPECT_EQ (got.numerator, want.numerator);
        EXPECT_EQ (got.denominator, want.denominator);
        EXPECT_EQ (got.sampleRate, rate);
        ASSERT_EQ (got.audio.getNumChannels(), 1);
        ASSERT_EQ (got.audio.getNumSamples(), want.numSamples);
        for (int s = 0; s < want.numSamples; ++s)
            ASSERT_EQ (got.audio.getSample (0, s), (float) (want.startSample + s)) << "sample " << s;
    }
}

INSTANTIATE_TEST_SUITE_P (PieceBuilder, PieceBuilderCases, testing::ValuesIn (cases),
                          [] (const testing::TestParamInfo<Case>& info) {
                              // GoogleTest accepts only letters, digits and underscores in these
                              // names, so the rest is dropped: "eighth-note bars" becomes
                              // "eighthnotebars". Names must still differ after that, which
                              // matters when adding a case.
                              std::string name;
                              for (const char* p = info.param.name; *p != 0; ++p)
                                  if (std::isalnum ((unsigned char) *p))
                                      name += *p;
                              return name;
                          });

// A long take in device-sized blocks at a rate and tempo that do not divide
// evenly: every piece after the first starts on a beat, none is longer than a
// beat, and together they hold every sample once, in order.
TEST (PieceBuilder, LongTakeInSmallBlocksTilesTheBeats)
{
    constexpr double rate441 = 44100.0, bpm = 97.0;
    constexpr int blockSize = 256, numBlocks = 2000;
    // 97 / (44100 * 60) beats per sample, so a beat lasts about 27278.35 samples. Beat lines fall
    // between samples, and pieces come out 27278 or 27279 long.
    const auto beatsPerSample = bpm / (rate441 * 60.0);
    const auto beatSamples = 1.0 / beatsPerSample;

    std::vector<yb::Piece> pieces;
    yb::PieceBuilder builder (rate441, 2, 1.0, [&] (yb::Piece&& piece) { pieces.push_back (std::move (piece)); });
    // Off the beat on purpose, so the first piece is a short one.
    const int64_t first = 777;
    std::vector<float> left (blockSize), right (blockSize);
    for (int b = 0; b < numBlocks; ++b)
    {
        const auto position = first + (int64_t) b * blockSize;
        for (int i = 0; i < blockSize; ++i)
        {
            left[(size_t) i] = (float) (position + i);
            // The right channel is the left one negated, so swapped or doubled channels would
            // show.
            right[(size_t) i] = -(float) (position + i);
        }
        const float* channels[] = { left.data(), right.data() };
        yb::BlockInfo info { true, position, (double) position * beatsPerSample, bpm, 4, 4 };
        builder.addBlock (info, channels, blockSize);
    }
    builder.cut();

    ASSERT_GT (pieces.size(), 10u);
    int64_t expectedStart = first;
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        const auto& piece = pieces[i];
        SCOPED_TRACE ("piece " + std::to_string (i));
        ASSERT_EQ (piece.startSample, expectedStart);
        EXPECT_LE (piece.audio.getNumSamples(), (int) std::ceil (beatSamples));
        if (i > 0)
        {
            // The first sample at or after the grid line.
            EXPECT_GE (piece.ppq, std::round (piece.ppq) - 1e-6);
            // Less than one sample past the line. A larger distance would mean the cut came a
            // sample or more too late.
            EXPECT_LT (piece.ppq - std::round (piece.ppq), beatsPerSample);
        }
        // Each piece but the last must reach the next beat, so cuts in the middle of a beat are
        // caught as well. The 1e-6 keeps an end just under a line from being rounded down to the
        // beat before.
        if (i + 1 < pieces.size())
            EXPECT_GE (std::floor (piece.ppq + piece.audio.getNumSamples() * beatsPerSample + 1e-6),
                       std::floor (piece.ppq + 1e-6) + 1.0);
        EXPECT_EQ (piece.audio.getSample (0, 0), (float) piece.startSample);
        EXPECT_EQ (piece.audio.getSample (1, piece.audio.getNumSamples() - 1),
                   -(float) (piece.startSample + piece.audio.getNumSamples() - 1));
        // Each piece has to start where the one before ended, so a gap or an overlap fails at the
        // next start.
        expectedStart += piece.audio.getNumSamples();
    }
    EXPECT_EQ (expectedStart, first + (int64_t) numBlocks * blockSize);
}

// Four cuts, but one piece: only the cut right after the 10 samples has something to hand over.
// The empty block before it doesn't open a piece.
TEST (PieceBuilder, CutWithoutAudioHandsNothingOver)
{
    int count = 0;
    yb::PieceBuilder builder (rate, 1, 1.0, [&] (yb::Piece&&) { ++count; });
    builder.cut();
    feed (builder, { 0, 0.0, 0 });
    builder.cut();
    feed (builder, { 0, 0.0, 10 });
    builder.cut();
    builder.cut();
    EXPECT_EQ (count, 1);
}
