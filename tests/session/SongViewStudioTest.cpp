// The song view against the test studio's producer: its tracks' rows show
// the levels the producer's track states carried, column by column, and the
// start marker dropped while stopped moves the producer's host there.

#include <gtest/gtest.h>

#include "session/MainComponent.h"
#include "support/Studio.h"
#include "support/TempFolder.h"
#include "ui/SongGeometry.h"
#include "ui/paper/Palette.h"

using yb::test::pumpFor;
using yb::test::pumpUntil;

namespace
{
constexpr int joinTimeoutMs = 10000;

// Builds a left-button event with one click and its drag flag off. The press position is the
// event's own position, so a drag or release made here doesn't carry where the gesture began; the
// view has to remember that from its own mouseDown.
juce::MouseEvent pointerAt (juce::Component& c, float x, float y)
{
    const auto at = juce::Point<float> (x, y);
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), at,
             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at,
             now, 1, false };
}

class SongViewStudioTest : public ::testing::Test
{
protected:
    // A failed ASSERT here keeps the test body from running, so both tests can rely on a joined
    // controller and a model with three tracks.
    void SetUp() override
    {
        ASSERT_TRUE (studio.started());
        // Drums only in the first half of every bar, bass throughout, keys
        // silent; a track state every 20 ms of beat.
        studio.post ("/studio/producer/config", R"({"state_every": 0.02, "tracks": [
            {"index": 0, "name": "Drums", "colour": 14242639, "level": 0.8, "pattern": [0, 0.5]},
            {"index": 1, "name": "Bass", "colour": 6000111, "level": 0.5},
            {"index": 2, "name": "Keys", "colour": 8111739, "muted": true, "level": 0.0}]})");

        // The tracks are configured before the controller exists, so it joins a producer that
        // already has them.
        controller = std::make_unique<MainComponent> (MainComponent::Places {
            .settingsFile = home / "Yarrowby/Yarrowby Artist.settings",
            .relayUrl = studio.relayUrl(),
            .apiUrl = studio.apiUrl(),
            .takesFolder = home / "Music/Yarrowby/My Takes" });
        controller->connect (studio.code());
        ASSERT_TRUE (pumpUntil ([&] { return controller->recorder().producerTakesFlac(); }, joinTimeoutMs));
        ASSERT_TRUE (pumpUntil ([&] { return model().transportAllowed && model().tracks != nullptr
                                          && model().tracks->size() == 3; }, 3000));
    }

    const yb::ArtistModel& model() const { return controller->view.shownModel(); }
    yb::SongView& songView() { return controller->view.songView; }

    // Reads every RSTR message the producer has received so far. Positions is cleared first, so
    // polling with the same vector doesn't pile up entries, and entry i of both lists comes from
    // the same message.
    std::vector<std::pair<bool, bool>> requestFlags (std::vector<double>& positions) const
    {
        std::vector<std::pair<bool, bool>> flags;
        positions.clear();
        for (const auto& m : studio.producerReceived ("RSTR"))
        {
            flags.push_back ({ (bool) m["play"], (bool) m["continue"] });
            positions.push_back ((double) m["position"]);
        }
        return flags;
    }

    yb::test::TempFolder home;
    yb::test::Studio studio;
    // Declared last so that it is destroyed first, while the studio and the temporary folder still
    // exist.
    std::unique_ptr<MainComponent> controller;
};
} // namespace

TEST_F (SongViewStudioTest, trackRowsShowTheProducersLevelsInTheirColumns)
{
    // Three bars of 4/4 at 240 bpm, in pieces of 20 ms, so that track
    // states come every 0.08 quarter notes.
    studio.post ("/studio/beat/start?encoding=rsp2&bpm=240&seconds=3&piece=960");
    // True once the drums reach slot 8 * 24 + 12 = 204. At 24 slots to a quarter note that is 8.5
    // quarter notes, past the 7.6 where the checks of the second bar end.
    const auto reached = [&]
    {
        if (model().trackActivity == nullptr)
            return false;
        const auto drums = model().trackActivity->find ("Drums");
        return drums != model().trackActivity->end() && ! drums->second->slots.empty()
            && drums->second->slots.lastSlot() >= 8 * 24 + 12;
    };
    ASSERT_TRUE (pumpUntil (reached, 8000));
    // The wait above watches the drums alone; this gives the other tracks' last states time to
    // arrive.
    pumpFor (100);

    auto& view = songView();
    view.setTracksOpen (true);
    controller->updateView();
    ASSERT_EQ (view.lanes.muteButtons.size(), 3u);

    // As large as the view, so view coordinates are pixel coordinates. The image starts uncleared,
    // hence the fill before painting.
    juce::Image image (juce::Image::RGB, view.getWidth(), view.getHeight(), false);
    {
        juce::Graphics g (image);
        g.fillAll (yb::paper::ground);
        view.paintEntireComponent (g, false);
    }
    const auto t = view.timeline();
    // The fold's bottom is in the scrolled content's coordinates; adding the viewport's top and
    // taking off its scroll offset gives the first row's top in the image.
    const auto rowsTop = view.scroll.getY() + view.lanes.tracksFold.getBottom() - view.scroll.getViewPositionY();
    const auto ground = yb::paper::ground;
    // Counts the columns between two quarter-note positions, and how many of them differ from the
    // ground in brightness by more than 0.05.
    const auto drawn = [&] (int track, double from, double to)
    {
        int lit = 0, all = 0;
        for (const auto& c : yb::song::columns (t, t.x (from), t.x (to)))
        {
            ++all;
            // Rows are 26 pixels high and sampled at mid-height: track 1 is read at rowsTop + 39.
            const auto pixel = image.getPixelAt (c.x, rowsTop + 26 * track + 13);
            lit += std::abs (pixel.getBrightness() - ground.getBrightness()) > 0.05f ? 1 : 0;
        }
        return std::pair { lit, all };
    };

    // Only the first two bars, as the third may still be arriving when the image is painted.
    for (int bar = 0; bar < 2; ++bar)
    {
        SCOPED_TRACE ("bar " + juce::String (bar + 1));
        const auto start = 4.0 * bar;
        // The ranges stay 0.4 quarter notes clear of each change of level: in the second bar the
        // drums are read from 4.4 to 5.6 and from 6.4 to 7.6.
        const auto [drumsOn, onColumns] = drawn (0, start + 0.4, start + 1.6);
        const auto [drumsOff, offColumns] = drawn (0, start + 2.4, start + 3.6);
        const auto [bass, bassColumns] = drawn (1, start + 0.4, start + 3.6);
        const auto [keys, keysColumns] = drawn (2, start + 0.4, start + 3.6);
        // Without columns the next check would pass as 0 == 0.
        ASSERT_GE (onColumns, 3);
        EXPECT_EQ (drumsOn, onColumns) << "the drums' first half";
        EXPECT_EQ (drumsOff, 0) << "the drums' second half";
        EXPECT_EQ (bass, bassColumns);
        EXPECT_EQ (keys, 0);
    }
}

TEST_F (SongViewStudioTest, theMarkerDroppedWhileStoppedMovesTheProducersHostThere)
{
    auto& view = songView();
    ASSERT_FALSE (model().beatPlaying);
    ASSERT_EQ (view.timelineStart(), 0.0);

    // At x 400 of 784: (400 - 140) × 64 / 644 = 25.8 quarter notes, nearest
    // bar start 24, bar 7.
    view.mouseDown (pointerAt (view, 300.0f, 100.0f));
    // The press at x 300 lies near quarter note 16, so a request for 24 shows that the release
    // point counts.
    view.mouseDrag (pointerAt (view, 400.0f, 100.0f));
    view.mouseUp (pointerAt (view, 400.0f, 100.0f));

    std::vector<double> positions;
    ASSERT_TRUE (pumpUntil ([&] { return ! requestFlags (positions).empty(); }, 3000));
    // A single entry: press and drag sent no request of their own. The call also refills positions
    // for the next line.
    EXPECT_EQ (requestFlags (positions), (std::vector<std::pair<bool, bool>> { { false, true } }));
    EXPECT_EQ (positions, std::vector<double> { 24.0 });
    EXPECT_EQ (controller->playbackStartBar(), 7);
    // The next model carries the new start.
    ASSERT_TRUE (pumpUntil ([&] { return model().position == 24.0; }, 2000));
    EXPECT_DOUBLE_EQ (view.markerPosition(), 24.0);

    // In 6/8 a bar is 3 quarter notes: bar 9 starts at 24.
    studio.post ("/studio/beat/start?encoding=rsp2&numerator=6&denominator=8&seconds=0.3");
    // The new metre is awaited first, because beatPlaying is still false until the beat arrives
    // and the second wait alone could pass at once.
    ASSERT_TRUE (pumpUntil ([&] { return model().denominator == 8; }, 5000));
    ASSERT_TRUE (pumpUntil ([&] { return ! model().beatPlaying; }, 5000));
    const auto x = (float) view.timeline().x (24.0);
    // The marker is already at 24, so this also shows that a click without movement sends a
    // request.
    view.mouseDown (pointerAt (view, x, 100.0f));
    view.mouseUp (pointerAt (view, x, 100.0f));
    // The list still holds the first gesture's request, so the new one is entry 1.
    ASSERT_TRUE (pumpUntil ([&] { return requestFlags (positions).size() == 2; }, 3000));
    EXPECT_EQ (requestFlags (positions)[1], (std::pair<bool, bool> { false, true }));
    EXPECT_EQ (positions[1], 24.0);
    // 24 / 3 + 1 = 9, where the same position in 4/4 gave 24 / 4 + 1 = 7.
    EXPECT_EQ (controller->playbackStartBar(), 9);
}
