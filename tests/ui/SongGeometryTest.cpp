// The song view's numbers: bars a width shows, where positions lie in three
// metres, how the timeline pages after a model, the lanes' rows and the
// band's height.

#include <gtest/gtest.h>

#include "SongViewTestSupport.h"
#include "ui/ArtistTexts.h"
#include "ui/SongGeometry.h"

namespace
{
using namespace yb;
using song::Row;

TEST (SongGeometry, aWidthShowsSixteenBarsUntil796ThenOneBarPer41PixelsUpTo64)
{
    // The first 140 pixels are not timeline. At 796 the remaining 656 hold exactly 16 bars of 41
    // pixels; at 795 they would hold 15, but 16 is the least. At 3000 there is room for 69, and 64
    // is the most.
    const std::pair<int, int> cases[] { { 784, 16 }, { 795, 16 }, { 796, 16 }, { 1000, 20 }, { 2000, 45 }, { 3000, 64 } };
    for (const auto& [width, bars] : cases)
        EXPECT_EQ (song::barsShown (width), bars) << width;
}

TEST (SongGeometry, positionsAndBarsInFourSixAndSevenBeatMetres)
{
    struct Case
    {
        // Positions are in quarter notes whatever the metre, so a bar is 4 long in 4/4, 3 in 6/8
        // and 3.5 in 7/8. Bars count from 1.
        int numerator, denominator, width;
        double viewStart, position, x;
        int bar;
    };
    // In the first case 45 bars are 180 quarter notes over 1860 pixels. Position 18 lies 186
    // pixels in, and the 140 before the timeline make 326. Divided by 4 it is 4.5 bars, which
    // falls in bar 5.
    const Case cases[] {
        // 2000 wide shows 45 bars over 1860 pixels.
        { 4, 4, 2000, 0.0, 18.0, 326.0, 5 },
        { 6, 8, 2000, 0.0, 13.5, 326.0, 5 },
        { 7, 8, 2000, 0.0, 15.75, 326.0, 5 },
        // 784 wide shows 16 bars over 644 pixels, here from bar 3.
        { 4, 4, 784, 8.0, 24.0, 301.0, 7 },
        { 4, 4, 784, 8.0, 8.0, 140.0, 3 },
        // A hair before a bar line counts as the bar it nearly reached.
        { 4, 4, 784, 0.0, 3.9999999, 140.0 + 644.0 * 3.9999999 / 64.0, 2 },
        { 4, 4, 784, 0.0, 3.99, 140.0 + 644.0 * 3.99 / 64.0, 1 },
        { 6, 8, 784, 0.0, 3.0, 140.0 + 644.0 * 3.0 / 48.0, 2 },
        { 6, 8, 784, 0.0, 2.99, 140.0 + 644.0 * 2.99 / 48.0, 1 },
        { 7, 8, 784, 0.0, 7.0, 140.0 + 644.0 * 7.0 / 56.0, 3 },
        { 7, 8, 784, 0.0, 6.99, 140.0 + 644.0 * 6.99 / 56.0, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.numerator) + "/" + juce::String (c.denominator) + " at " + juce::String (c.position));
        const auto barLen = song::barLength (c.numerator, c.denominator);
        const song::Timeline t (c.width, barLen, c.viewStart);
        EXPECT_NEAR (t.x (c.position), c.x, 1e-6);
        // The way back from a pixel must give the position it came from, also when the view starts
        // later than bar 1.
        EXPECT_NEAR (t.positionAt (c.x), c.position, 1e-6);
        EXPECT_EQ (song::barOf (c.position, barLen), c.bar);
    }
}

TEST (SongGeometry, levelColumnsStandThreePixelsApartAndCoverTheirSlots)
{
    const song::Timeline t (784, 4.0, 0.0);
    const auto all = song::columns (t, 140, 784);
    ASSERT_EQ (all.size(), 215u); // 141, 144, ... 783
    EXPECT_EQ (all.front().x, 141);
    EXPECT_EQ (all.back().x, 783);
    // 64 quarter notes over 644 pixels: column 141 covers (1 .. 4) × 64 / 644 × 24.
    EXPECT_EQ (all.front().first, 2);
    EXPECT_EQ (all.front().last, 9);
    // Each column's last slot is exclusive and is the next one's first. With a gap a short peak
    // could vanish, and with an overlap it would be drawn twice.
    for (size_t i = 1; i < all.size(); ++i)
        ASSERT_EQ (all[i].first, all[i - 1].last) << "no slot is read twice or skipped";

    // From an x off the grid, the next x on it.
    EXPECT_EQ (song::columns (t, 301, 310).front().x, 303);
    // Columns lie on multiples of 3 wherever the asked range begins, so redrawing a part of the
    // view hits the same columns as drawing all of it.
    EXPECT_EQ (song::columns (t, 300, 310).front().x, 300);
    EXPECT_TRUE (song::columns (t, 800, 900).empty());
}

TEST (SongGeometry, theTimelinePagesWhileListeningOrPlayingAndWhenThePositionLeavesIt)
{
    struct Case
    {
        const char* name;
        int width;
        bool playing;
        // A listenPos of -1 means nothing is being listened to. When stopped, position decides;
        // when the beat plays, recordPosition does, even over a listened position.
        double listenPos, recordPosition, position, viewStart, paged;
    };
    // Paging goes to the start of the position's bar, less a lead of five bars at 16 shown, and
    // not before 0. Playing at 30 in 4/4 gives bar start 28, less 20, so 8; at 10 it would be 8
    // less 20, so 0.
    const Case cases[] {
        { "stopped inside stays", 784, false, -1.0, 0.0, 8.0, 0.0, 0.0 },
        { "stopped on the last bar shown stays", 784, false, -1.0, 0.0, 60.0, 0.0, 0.0 },
        { "stopped past the window pages, five bars of lead", 784, false, -1.0, 0.0, 80.0, 0.0, 60.0 },
        { "stopped before the window pages back", 784, false, -1.0, 0.0, 4.0, 40.0, 0.0 },
        { "playing follows even inside", 784, true, -1.0, 30.0, 0.0, 0.0, 8.0 },
        { "playing near the start goes to bar 1", 784, true, -1.0, 10.0, 0.0, 40.0, 0.0 },
        { "listening follows the listened position", 784, false, 50.0, 0.0, 0.0, 0.0, 28.0 },
        { "listening with the beat playing follows the beat", 784, true, 50.0, 30.0, 0.0, 0.0, 8.0 },
        // 45 bars lead by 45 × 5 / 16 = 14.
        { "wide playing leads by 14 bars", 2000, true, -1.0, 100.0, 0.0, 0.0, 44.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ArtistModel m;
        m.beatPlaying = c.playing;
        m.listenPos = c.listenPos;
        m.recordPosition = c.recordPosition;
        m.position = c.position;
        EXPECT_DOUBLE_EQ (song::pagedViewStart (m, c.width, c.viewStart), c.paged);
    }
}

struct RowShape
{
    // The kinds as the cases below use them: 0 a take being recorded that has no lane yet, 1 the
    // placeholder, 2 a take, 3 a single pass of an unfolded take. The index points into the
    // model's lanes, and -1 stands for no lane.
    int kind, index, passes, y, height;
    bool operator== (const RowShape&) const = default;
};

// Lets a failed comparison print the rows as readable numbers.
std::ostream& operator<< (std::ostream& out, const RowShape& r)
{
    return out << "{kind " << r.kind << ", lane " << r.index << ", passes " << r.passes << ", y " << r.y << ", h "
               << r.height << "}";
}

std::vector<RowShape> shapes (const std::vector<Row>& rows)
{
    std::vector<RowShape> out;
    for (const auto& r : rows)
        out.push_back ({ r.kind, r.index, r.passes, r.y, r.height });
    return out;
}

TEST (SongGeometry, rowsForNoTakesOneTakePassesAndATakeNotYetBegun)
{
    test::SongFixture one;
    one.addLane (1, 1, 0.0, 8.0);

    test::SongFixture threePasses;
    for (int pass = 1; pass <= 3; ++pass)
        threePasses.addLane (5, pass, 0.0, 8.0);

    struct Case
    {
        const char* name;
        ArtistModel model;
        std::set<int> expanded;
        int visible, allowance;
        std::vector<RowShape> rows;
    };

    // No lane has take number 6, so the recording needs a row of its own on top. The second model
    // keeps the fixture's take number and gets no extra row.
    auto armed = threePasses.model();
    armed.recording = true;
    armed.takeNumber = 6;
    auto recordingIntoItsLane = threePasses.model();
    recordingIntoItsLane.recording = true;

    // Rows start at y 28, so 200 visible pixels leave 172. One take stops growing at 120.
    // Unfolded, the three passes take 40 each and leave the take's own row 52. A recording without
    // a lane shares the space evenly, 86 each. The open tracks' allowance is taken off first: 300
    // - 106 - 28 = 166.
    const Case cases[] {
        { "no takes: a placeholder filling the lanes", test::SongFixture().model(), {}, 200, 0, { { 1, -1, 0, 28, 172 } } },
        { "no takes, low", test::SongFixture().model(), {}, 90, 0, { { 1, -1, 0, 28, 62 } } },
        { "no takes, too low for its caption", test::SongFixture().model(), {}, 60, 0, { { 1, -1, 0, 28, 44 } } },
        { "no takes, the open tracks take their rows", test::SongFixture().model(), {}, 300, -106, { { 1, -1, 0, 28, 166 } } },
        { "one take, as tall as a row grows", one.model(), {}, 200, 0, { { 2, 0, 1, 28, 120 } } },
        { "three passes folded", threePasses.model(), {}, 200, 0, { { 2, 2, 3, 28, 120 } } },
        { "three passes unfolded, newest first", threePasses.model(), { 5 }, 200, 0,
          { { 2, 2, 3, 28, 52 }, { 3, 2, 0, 80, 40 }, { 3, 1, 0, 120, 40 }, { 3, 0, 0, 160, 40 } } },
        { "recording before the take's first piece", armed, {}, 200, 0, { { 0, -1, 0, 28, 86 }, { 2, 2, 3, 114, 86 } } },
        { "recording into its own lane", recordingIntoItsLane, {}, 200, 0, { { 2, 2, 3, 28, 120 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (shapes (song::rows (c.model, c.expanded, 0, c.visible, c.allowance)), c.rows);
    }
}

TEST (SongGeometry, rowsOfManyTakesShareTheHeightButNeverShrinkBelow44)
{
    test::SongFixture many;
    for (int take = 1; take <= 10; ++take)
        many.addLane (take, 1, 0.0, 4.0);
    // An even share of 172 pixels would be about 17 each, so the minimum of 44 wins and the rows
    // run on below the visible height.
    const auto rows = song::rows (many.model(), {}, 0, 200, 0);
    ASSERT_EQ (rows.size(), 10u);
    EXPECT_EQ (rows.front().index, 9) << "newest on top";
    for (const auto& row : rows)
        EXPECT_EQ (row.height, 44);
    EXPECT_EQ (rows.back().y, 28 + 9 * 44);
}

TEST (SongGeometry, theBandTakesWhatTheLanesLeaveWithinItsBounds)
{
    test::SongFixture one;
    one.addLane (1, 1, 0.0, 8.0);
    // Closed tracks take 28 pixels from the first case's 69, which would leave 41, but the band
    // goes no lower than 64. In the tall window it stops at 180 though there is far more room.
    const struct
    {
        const char* name;
        ArtistModel model;
        int height, allowance, band;
    } cases[] {
        // The lanes' natural height is at least 172.
        { "smallest window, no takes", test::SongFixture().model(), 319, 0, 69 },
        { "smallest window with closed tracks", test::SongFixture().model(), 319, -28, 64 },
        { "a tall window", one.model(), 759, 0, 180 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (song::bandHeight (c.height, song::naturalLanesHeight (c.model, {}), c.allowance), c.band);
    }
    EXPECT_EQ (song::tracksAllowance (0, true), 0);
    // Closed tracks still cost 28 pixels, and opening three of them costs 78 more. These are the
    // allowances used in the row and band cases above.
    EXPECT_EQ (song::tracksAllowance (3, false), -28);
    EXPECT_EQ (song::tracksAllowance (3, true), -106);
}

TEST (SongGeometry, aLaneIsDrawnLouderUpToFourTimes)
{
    // The gain brings the peak to 0.85: 0.85 / 0.5 is 1.7. For 0.1 it would be 8.5 and is held at
    // 4; for 0.9 it would fall below 1 and stays at 1, so a loud lane is never drawn smaller.
    const std::pair<float, float> cases[] { { 0.1f, 4.0f }, { 0.5f, 1.7f }, { 0.9f, 1.0f } };
    for (const auto& [peak, gain] : cases)
    {
        test::SongFixture f;
        const auto& lane = f.addLane (1, 1, 0.0, 8.0, peak);
        EXPECT_FLOAT_EQ (song::laneGain (lane), gain) << peak;
    }
    // A peak outside the lane's parts does not count.
    test::SongFixture f;
    auto lane = f.addLane (1, 1, 4.0, 8.0, 0.2f);
    // The lane starts at quarter note 4, and these slots lie before it. If their full peak
    // counted, the gain would drop to 1; the lane's own 0.2 asks for 4.25, held at 4.
    lane.wave.raise (0, 10, 1.0f);
    EXPECT_FLOAT_EQ (song::laneGain (lane), 4.0f);
    EXPECT_EQ (song::takeName (7), "Take 07");
    EXPECT_EQ (song::takeName (112), "Take 112");
}
} // namespace
