// Dragging the start marker with the display's real pointer: held at an edge
// the timeline scrolls a bar each 90 ms repeat, the drop sends its bar, and
// drags the producer or a take refuses send nothing.

#include <gtest/gtest.h>

#include <algorithm>

#include "ArtistViewTestSupport.h"
#include "SongViewTestSupport.h"
#include "support/RealPointer.h"
#include "ui/SongView.h"

namespace
{
using namespace yb;

constexpr int width = 784;
constexpr int height = 319;
constexpr int rowY = 100; // over the main-mix band
constexpr double barLen = 4.0;

void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

template <typename Condition>
bool pumpUntil (Condition condition, int timeoutMs = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pumpFor (5);
    }
    return true;
}

class SongViewPointer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (pointer.ready()) << "the display's test extension";
        view.setSize (width, height);
        view.onStartBar = [this] (int bar) { bars.push_back (bar); };
        view.setModel (f.model());
        test::putOnDesktop (view);
        view.setTopLeftPosition (0, 0);
        // Over any other window on the display, which would take the clicks.
        view.toFront (false);
        view.addMouseListener (&drags, true);
        ASSERT_TRUE (pumpUntil ([&] { return view.isShowing(); }));
        pumpFor (100);
    }

    void TearDown() override
    {
        pointer.release();
        pumpFor (50);
        view.removeMouseListener (&drags);
        view.removeFromDesktop();
    }

    void moveTo (int x, int y = rowY)
    {
        pointer.moveTo (view.localPointToGlobal (juce::Point<int> (x, y)));
        pumpFor (30);
    }

    // Holds the pointer at x for ms: the bars the timeline moved on by, and
    // the drags the view was sent meanwhile (the move there, then the
    // repeats).
    std::pair<double, int> holdAt (int x, int ms)
    {
        const auto before = view.timelineStart();
        const auto dragsBefore = drags.count;
        pointer.moveTo (view.localPointToGlobal (juce::Point<int> (x, rowY)));
        pumpFor (ms);
        return { (view.timelineStart() - before) / barLen, drags.count - dragsBefore };
    }

    struct DragCounter : juce::MouseListener
    {
        void mouseDrag (const juce::MouseEvent&) override { ++count; }
        int count = 0;
    };

    test::SongFixture f;
    test::RealPointer pointer;
    SongView view;
    std::vector<int> bars;
    DragCounter drags;
};

TEST_F (SongViewPointer, heldAtAnEdgeTheTimelineScrollsABarEachRepeatAndTheDropSendsTheBar)
{
    moveTo (300);
    EXPECT_EQ (view.cursorAt ({ 300, rowY }), juce::MouseCursor::PointingHandCursor);
    EXPECT_EQ (view.cursorAt ({ 141, rowY }), juce::MouseCursor::LeftRightResizeCursor) << "over the marker at bar 1";
    pointer.press();
    ASSERT_TRUE (pumpUntil ([&] { return view.isDragging(); }));
    EXPECT_TRUE (view.markerHeld());

    const auto [right, rightDrags] = holdAt (width - 10, 1000);
    EXPECT_GE (rightDrags, 5) << "it keeps scrolling while held";
    EXPECT_LE (rightDrags, 13) << "no faster than a bar each 90 ms";
    EXPECT_DOUBLE_EQ (right, rightDrags) << "one bar per repeat";
    // The marker follows the pointer at the right edge of the window.
    EXPECT_NEAR (view.markerPosition(), view.timelineStart() + 16 * barLen, barLen);

    // At the left edge it scrolls back a bar a repeat, and stops at bar 1.
    const auto [left, leftDrags] = holdAt (150, 500);
    EXPECT_DOUBLE_EQ (left, -std::min (leftDrags, (int) right));
    const auto [rest, restDrags] = holdAt (150, 1500);
    EXPECT_DOUBLE_EQ (rest, -std::min (restDrags, (int) (right + left)));
    EXPECT_EQ (view.timelineStart(), 0.0);
    EXPECT_TRUE (bars.empty()) << "nothing is sent before the drop";

    // Dropped at x 400: (400 - 140) × 64 / 644 = 25.8 quarter notes, nearest
    // bar start 24, bar 7.
    moveTo (400);
    pointer.release();
    ASSERT_TRUE (pumpUntil ([&] { return ! view.isDragging(); }));
    EXPECT_EQ (bars, std::vector<int> { 7 });
    EXPECT_DOUBLE_EQ (view.markerPosition(), 24.0);
    EXPECT_TRUE (view.markerHeld());

    // The next model carries the new start and lets go of the dropped one.
    auto m = f.model();
    m.position = 24.0;
    view.setModel (m);
    EXPECT_FALSE (view.markerHeld());
}

TEST_F (SongViewPointer, refusedDragsSendNothing)
{
    struct Case
    {
        const char* name;
        bool allowed, recording;
        int x;
        bool recordingStartsDuringTheDrag;
    };
    const Case cases[] {
        { "the producer runs playback", false, false, 300, false },
        { "a take records", true, true, 300, false },
        { "on the timeline's left edge", true, false, 140, false },
        { "in the labels' column", true, false, 100, false },
        { "a take starts during the drag", true, false, 300, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto m = f.model();
        m.transportAllowed = c.allowed;
        m.recording = c.recording;
        view.setModel (m);

        moveTo (c.x);
        if (! c.recordingStartsDuringTheDrag)
            EXPECT_EQ (view.cursorAt ({ c.x, rowY }), juce::MouseCursor::NormalCursor);
        pointer.press();
        pumpFor (60);
        EXPECT_EQ (view.isDragging(), c.recordingStartsDuringTheDrag);

        if (c.recordingStartsDuringTheDrag)
        {
            m.recording = true;
            m.takeNumber = 1;
            view.setModel (m);
            EXPECT_FALSE (view.isDragging());
        }

        moveTo (c.x + 120);
        pointer.release();
        pumpFor (60);
        EXPECT_FALSE (view.isDragging());
        EXPECT_FALSE (view.markerHeld());
        EXPECT_TRUE (bars.empty());
    }
}
} // namespace
