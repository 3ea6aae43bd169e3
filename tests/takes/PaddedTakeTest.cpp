/*
 * Feeds pieces of a known signal into a PaddedTake and reads the finished FLAC parts back through
 * sox, sample by sample. Each part must begin at timeline position 0, with silence up to its first
 * piece, so parts line up when laid at the same start. The tests differ in where the pieces lie:
 * in a row, jumping back, before 0, or arriving while the file can't be opened. complete() has to
 * come before a part is read, since it finishes the files and gives them their final names.
 */
#include <gtest/gtest.h>

#include "support/Sox.h"
#include "support/TakePieces.h"
#include "support/TempFolder.h"
#include "takes/PaddedTake.h"

using yb::test::samplesPerBeat;
using yb::test::takePiece;

namespace
{
// The tolerance, 2^-22. One step of a 24-bit sample is 2^-23 of full scale, so a value may be off
// by two steps before it counts as wrong.
constexpr double oneStep = 1.0 / 4194304.0;

class PaddedTakeTest : public ::testing::Test
{
protected:
    // Checks that part holds `zeros` silent samples, then the signal from `first` for `count` samples.
    static void expectPart (const juce::File& part, size_t zeros, juce::int64 first, size_t count)
    {
        // The format is checked first, as the sample counts below mean something only for mono at
        // 48 kHz.
        EXPECT_EQ (yb::test::soxi (part, "-t"), "flac");
        EXPECT_EQ (yb::test::soxi (part, "-b"), "24");
        EXPECT_EQ (yb::test::soxi (part, "-c"), "1");
        EXPECT_EQ (yb::test::soxi (part, "-r"), "48000");

        const auto samples = yb::test::soxSamples (part);
        // Stops here on a wrong length, because the loops below index up to zeros + count. It ends
        // only this helper, not the test that called it.
        ASSERT_EQ (samples.size(), zeros + count);

        for (size_t i = 0; i < zeros; ++i)
            if (samples[i] != 0.0)
                FAIL() << "padding sample " << i << " is " << samples[i];

        for (size_t i = 0; i < count; ++i)
            if (std::abs (samples[zeros + i] - yb::test::signalAt (first + (juce::int64) i)) > oneStep)
                FAIL() << "take sample " << i << " is " << samples[zeros + i];
    }

    // Declared before take, whose callback uses it. Members are destroyed in reverse order, so the
    // take is gone before its folder is removed.
    yb::test::TempFolder temp;
    yb::PaddedTake take { 48000.0, [this] (int n) { return temp / ("booth-take-" + juce::String (n) + ".flac.partial"); } };
};
} // namespace

// The second piece starts where the first ends, so both go into one part: 96000 zeros, then one
// beat and 1000 samples.
TEST_F (PaddedTakeTest, PartStartsAtPositionZeroPaddedWithSilence)
{
    ASSERT_TRUE (take.add (takePiece (1, 96000, 4.0, samplesPerBeat)));
    ASSERT_TRUE (take.add (takePiece (1, 96000 + samplesPerBeat, 5.0, 1000, samplesPerBeat)));

    const auto done = take.complete();
    ASSERT_EQ (done.size(), 1u);
    EXPECT_EQ (done[0], temp / "booth-take-1.flac");
    EXPECT_FALSE ((temp / "booth-take-1.flac.partial").exists());
    expectPart (done[0], 96000, 0, samplesPerBeat + 1000);
}

// The first piece ends at 48000 plus a beat and the next starts at 12000, so a second part begins
// with its own 12000 zeros. The signal runs on from the first part, which shows that no audio was
// lost or repeated at the jump.
TEST_F (PaddedTakeTest, BackwardsJumpStartsAnotherPaddedPart)
{
    take.add (takePiece (1, 48000, 2.0, samplesPerBeat));
    take.add (takePiece (1, 12000, 0.5, samplesPerBeat, samplesPerBeat)); // the beat went back
    take.add (takePiece (1, 12000 + samplesPerBeat, 1.5, samplesPerBeat, 2 * samplesPerBeat));

    ASSERT_EQ (take.files().size(), 2u);
    const auto done = take.complete();
    ASSERT_EQ (done.size(), 2u);
    expectPart (done[0], 48000, 0, samplesPerBeat);
    expectPart (done[1], 12000, samplesPerBeat, 2 * samplesPerBeat);
}

// A piece across 0 is trimmed, not dropped: starting at -1000, it loses its first 1000 samples,
// and the part begins with signal sample 1000 and no padding.
TEST_F (PaddedTakeTest, SamplesBeforePositionZeroAreLeftOut)
{
    take.add (takePiece (1, -3 * samplesPerBeat, -3.0, samplesPerBeat));
    EXPECT_TRUE (take.files().empty()) << "a piece wholly before 0 opens nothing";

    take.add (takePiece (1, -1000, -1000.0 / samplesPerBeat, samplesPerBeat));
    const auto done = take.complete();
    ASSERT_EQ (done.size(), 1u);
    expectPart (done[0], 0, 1000, samplesPerBeat - 1000);
}

TEST_F (PaddedTakeTest, PartThatCannotBeOpenedIsTriedAgain)
{
    yb::test::TempFolder other;
    auto blocked = other / "not-yet";
    yb::PaddedTake later { 48000.0, [&] (int n) { return blocked.getChildFile ("part-" + juce::String (n) + ".flac.partial"); } };

    EXPECT_FALSE (later.add (takePiece (1, 0, 0.0, 1000)));
    EXPECT_TRUE (later.files().empty());

    blocked.createDirectory();
    // The failed piece isn't made up for. This part starts at the second piece, with 1000 zeros
    // where the first would have been.
    EXPECT_TRUE (later.add (takePiece (1, 1000, 1000.0 / samplesPerBeat, 1000, 1000)));
    ASSERT_EQ (later.files().size(), 1u);
    EXPECT_EQ (later.files()[0].getFileName(), "part-1.flac.partial") << "the failed try used up no number";

    const auto done = later.complete();
    expectPart (done.at (0), 1000, 1000, 1000);
}
