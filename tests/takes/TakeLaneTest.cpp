// Take lanes as pieces arrive: which lane and part each piece joins, the
// files each part holds, and the lanes following files that moved.

#include <gtest/gtest.h>

#include "takes/TakeLane.h"
#include "support/TakePieces.h"

namespace
{
using yb::TakeLane;

// These are paths to compare and nothing more: the tests here never create the files on disk.
const juce::File folder { "/songs/Demo" };
const juce::File a = folder.getChildFile ("take-1-bar1.wav");
const juce::File b = folder.getChildFile ("take-1-bar1 (2).wav");

// One piece to feed in: `ppq` is where it starts in quarter notes, and `samples` gives its length
// once the tempo is known.
struct Step
{
    int32_t take;
    double ppq;
    int samples;
    // Left empty for a piece without a file: the piece still lengthens its part or starts a lane,
    // but no name is listed for it.
    juce::File file;
    double bpm = 120.0;
};

// The lanes as one line each: take, pass and end, then every part with its
// span, tempo and the names of its files.
juce::String describe (const std::vector<TakeLane>& lanes)
{
    juce::StringArray lines;
    for (const auto& lane : lanes)
    {
        auto line = "take " + juce::String (lane.take) + " pass " + juce::String (lane.pass) + " to "
                    + juce::String (lane.end, 4) + ":";
        for (const auto& part : lane.parts)
        {
            line << " [" << juce::String (part.start, 4) << ".." << juce::String (part.end, 4) << " @"
                 << juce::String (part.bpm, 0);
            // Names only, without their folder, so a file moved elsewhere under the same name
            // reads the same here. The tests that move files compare whole paths as well.
            for (const auto& file : part.files)
                line << " " << file.getFileName();
            line << "]";
        }
        lines.add (line);
    }
    return lines.joinIntoString ("\n");
}
} // namespace

TEST (TakeLanes, PiecesJoinTheirLaneAndPart)
{
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        // What `describe` must give after the last step, one line per lane in the order the lanes
        // were begun.
        const char* lanes;
    };
    // 24000 samples are one quarter note at 120 bpm and 48 kHz.
    const Case cases[] = {
        { "a tiny gap joins the part",
          { { 1, 0.0, 24000, a }, { 1, 1.0005, 24000, a } },
          "take 1 pass 1 to 2.0005: [0.0000..2.0005 @120 take-1-bar1.wav]" },
        { "a real gap starts a part in the same lane, where the file is listed again",
          { { 1, 0.0, 24000, a }, { 1, 1.01, 24000, a } },
          "take 1 pass 1 to 2.0100: [0.0000..1.0000 @120 take-1-bar1.wav] [1.0100..2.0100 @120 take-1-bar1.wav]" },
        { "a new file in a part follows the last, each named once",
          { { 1, 0.0, 12000, a }, { 1, 0.5, 12000, a }, { 1, 1.0, 24000, b }, { 1, 2.0, 24000, {} } },
          "take 1 pass 1 to 3.0000: [0.0000..3.0000 @120 take-1-bar1.wav take-1-bar1 (2).wav]" },
        { "a part keeps its first piece's tempo",
          { { 1, 0.0, 24000, a, 120.0 }, { 1, 1.0, 24000, a, 90.0 } },
          "take 1 pass 1 to 1.7500: [0.0000..1.7500 @120 take-1-bar1.wav]" },
        { "a loop back gives pass 2 and 3",
          { { 1, 0.0, 48000, a }, { 1, 0.0, 24000, b }, { 1, 1.0, 24000, a }, { 1, 0.0, 24000, b } },
          "take 1 pass 1 to 2.0000: [0.0000..2.0000 @120 take-1-bar1.wav]\n"
          "take 1 pass 2 to 2.0000: [0.0000..2.0000 @120 take-1-bar1 (2).wav take-1-bar1.wav]\n"
          "take 1 pass 3 to 1.0000: [0.0000..1.0000 @120 take-1-bar1 (2).wav]" },
        { "another take a new lane, even going on forward; back to the first, its next pass",
          { { 1, 0.0, 24000, a }, { 2, 1.0, 24000, {} }, { 1, 2.0, 24000, {} } },
          "take 1 pass 1 to 1.0000: [0.0000..1.0000 @120 take-1-bar1.wav]\n"
          "take 2 pass 1 to 2.0000: [1.0000..2.0000 @120]\n"
          "take 1 pass 2 to 3.0000: [2.0000..3.0000 @120]" },
        { "a negative start",
          { { 1, -0.5, 24000, a }, { 1, 0.5, 12000, a } },
          "take 1 pass 1 to 1.0000: [-0.5000..1.0000 @120 take-1-bar1.wav]" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<TakeLane> lanes;
        // Runs on without a break through loops, gaps and changes of take, so what tells the
        // pieces apart is their take number and beat position, not a jump in the sample count.
        juce::int64 sample = 0;
        for (const auto& step : c.steps)
        {
            auto piece = yb::test::takePiece (step.take, sample, step.ppq, step.samples);
            // Set before the piece is added, because its length in beats depends on it: 24000
            // samples at 48 kHz are half a second, which is 0.75 of a quarter note at 90 bpm. That
            // is why the part in the tempo case ends at 1.75 and not at 2.
            piece.bpm = step.bpm;
            yb::addTakePiece (lanes, piece, step.file);
            sample += step.samples;
        }
        EXPECT_EQ (describe (lanes), c.lanes);
    }
}

TEST (TakeLanes, ALaneDrawsItsPiecesFromWhereTheyBegin)
{
    // Half a beat before position 0, then on: the levels fall into the
    // slots of their own positions, negative ones included.
    std::vector<TakeLane> lanes;
    auto piece = yb::test::takePiece (1, 0, -0.5, 24000);
    // Silence everywhere first, so that the two samples set below are the only ones to raise a
    // level.
    piece.audio.clear();
    piece.audio.setSample (0, 0, 0.25f);     // at -0.5: slot -12
    // 18000 of 24000 samples are 0.75 of a quarter note, and -0.5 + 0.75 = 0.25; times 24 slots
    // that is 6.
    piece.audio.setSample (0, 18000, -0.5f); // at 0.25: slot 6
    yb::addTakePiece (lanes, piece, a);

    ASSERT_EQ (lanes.size(), 1u);
    const auto& slots = lanes[0].wave.slots;
    EXPECT_EQ (slots.size(), 24u) << "one slot per 1/24 quarter note, silence too";
    // The slots are ordered by position, so the first is the earliest: -0.5 * 24 = -12.
    EXPECT_EQ (slots.begin()->first, -12);
    EXPECT_EQ (slots.at (-12), 0.25f);
    // The sample was -0.5: a slot holds the size of the peak, without its sign.
    EXPECT_EQ (slots.at (6), 0.5f);
    // `at` throws when a slot is missing, so this also shows that a silent slot is present.
    EXPECT_EQ (slots.at (0), 0.0f);
}

TEST (TakeLanes, PiecesWithoutAPlaceInTimeAreLeftOut)
{
    std::vector<TakeLane> lanes;
    // The last of these is a finite number, so a test for NaN and infinity alone would let it
    // through.
    for (const auto ppq : { std::nan (""), HUGE_VAL, 1.0e300 })
        yb::addTakePiece (lanes, yb::test::takePiece (1, 0, ppq, 100), a);

    auto noRate = yb::test::takePiece (1, 0, 0.0, 100);
    // Without a rate, a count of samples cannot be turned into a length in beats.
    noRate.sampleRate = 0.0;
    yb::addTakePiece (lanes, noRate, a);
    EXPECT_TRUE (lanes.empty());
}

TEST (TakeLanes, LanesFollowTheirFilesToNewPlaces)
{
    std::vector<TakeLane> lanes;
    yb::addTakePiece (lanes, yb::test::takePiece (1, 0, 0.0, 24000), a);
    yb::addTakePiece (lanes, yb::test::takePiece (1, 24000, 1.0, 24000), b);
    yb::addTakePiece (lanes, yb::test::takePiece (2, 48000, 2.0, 24000), folder.getChildFile ("take-2-bar1.wav"));

    // Moved into another song: only the lane that held the file is touched.
    const juce::File other { "/songs/Other" };
    // Each pair is the old path and the new one; the result holds the indices of the lanes that
    // changed.
    const auto touched = yb::moveTakeFiles (lanes, { { a, other.getChildFile (a.getFileName()) } });
    EXPECT_EQ (touched, std::vector<size_t> { 0 });
    EXPECT_EQ (describe (lanes), "take 1 pass 1 to 2.0000: [0.0000..2.0000 @120 take-1-bar1.wav take-1-bar1 (2).wav]\n"
                                 "take 2 pass 1 to 3.0000: [2.0000..3.0000 @120 take-2-bar1.wav]");
    EXPECT_EQ (lanes[0].parts[0].files[0], other.getChildFile ("take-1-bar1.wav"));
    EXPECT_EQ (lanes[0].parts[0].files[1], b);

    // Gone, or turned into the file beside it: listed once, or not at all.
    yb::moveTakeFiles (lanes, { { b, other.getChildFile (a.getFileName()) }, { folder.getChildFile ("take-2-bar1.wav"), {} } });
    EXPECT_EQ (describe (lanes), "take 1 pass 1 to 2.0000: [0.0000..2.0000 @120 take-1-bar1.wav]\n"
                                 "take 2 pass 1 to 3.0000: [2.0000..3.0000 @120]");

    // A renamed folder: the files in it, not those elsewhere.
    yb::addTakePiece (lanes, yb::test::takePiece (2, 72000, 3.0, 24000), folder.getChildFile ("take-2-bar1.wav"));
    const juce::File renamed { "/songs/Night Drive" };
    yb::moveTakeFolder (lanes, folder, renamed);
    // This one left for the other song above, so renaming its former folder must not touch it.
    EXPECT_EQ (lanes[0].parts[0].files[0], other.getChildFile ("take-1-bar1.wav"));
    EXPECT_EQ (lanes[1].parts[0].files[0], renamed.getChildFile ("take-2-bar1.wav"));
}
