// The song view's buttons and what their clicks raise: a take's fold and its
// passes, the listen buttons, the producer's tracks and their mute chips,
// the main-mix chip and the song button; and the wheel.

#include <gtest/gtest.h>

#include "ArtistViewTestSupport.h"
#include "SongViewTestSupport.h"
#include "paper/PaperTestSupport.h"
#include "ui/SongView.h"

namespace
{
using namespace yb;

// The tests drive the view through `setModel` and clicks, then read its child components directly.
// `f.model()` copies the lanes and the track list, so a later change to those in `f` stays unknown
// to the view until the next `setModel`.
class SongViewTest : public ::testing::Test
{
protected:
    void SetUp() override { view.setSize (784, 319); }
    void TearDown() override { paper::usePalette (false); }

    // Read afresh after a click or a new model, since either can change how many buttons there
    // are. The pointers are borrowed: the view keeps ownership, so don't hold them across such a
    // step.
    std::vector<SongView::ListenButton*> listenButtons()
    {
        std::vector<SongView::ListenButton*> out;
        for (auto& b : view.lanes.listenButtons)
            out.push_back (b.get());
        return out;
    }

    // Declared before the view so that it is destroyed after it: the model carries a plain pointer
    // to `f.mainMix`, not a copy.
    test::SongFixture f;
    SongView view;
};

TEST_F (SongViewTest, aTakeOfThreePassesFoldsAndUnfoldsIntoItsPassesNewestFirst)
{
    f.addLane (1, 1, 0.0, 8.0);
    // The passes run 8 to 14, 16 to 22 and 24 to 30 quarter notes, and take lane indexes 1 to 3
    // behind take 1's lane 0.
    for (int pass = 1; pass <= 3; ++pass)
        f.addLane (2, pass, 8.0 * pass, 8.0 * pass + 6.0);
    view.setModel (f.model());

    ASSERT_EQ (view.lanes.takeFolds.size(), 1u) << "only the take with passes folds";
    auto& fold = *view.lanes.takeFolds[0];
    EXPECT_EQ (fold.label, "Take 02");
    EXPECT_EQ (fold.sublabel, "3 passes");
    EXPECT_EQ (fold.getTitle(), "Show the passes of Take 02");
    // Folded, a take has one button however many passes it has. Unfolding keeps that button and
    // adds one per pass: 1 + 3 for take 2, and 1 for take 1, make 5.
    EXPECT_EQ (listenButtons().size(), 2u);

    test::click (fold);
    ASSERT_EQ (listenButtons().size(), 5u);
    const char* titles[] { "Listen back to Take 02", "Listen back to Take 02, pass 3", "Listen back to Take 02, pass 2",
                           "Listen back to Take 02, pass 1", "Listen back to Take 01" };
    // Indexes count lanes in the order they were added, not rows from the top. Take 2's own row
    // shares index 3 with its newest pass, so both stand for the same lane.
    const int lanes[] { 3, 3, 2, 1, 0 };
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (listenButtons()[i]->getTitle(), titles[i]);
        EXPECT_EQ (listenButtons()[i]->index, lanes[i]);
    }
    // The pass rows are 40 high, one under the other.
    EXPECT_EQ (listenButtons()[2]->getY() - listenButtons()[1]->getY(), 40);
    // Fetched from the view again, because `fold` refers to the button as it was before the click
    // and would dangle if the list had been rebuilt.
    EXPECT_EQ (view.lanes.takeFolds[0]->getTitle(), "Hide the passes of Take 02");

    // A later model keeps the take unfolded.
    view.setModel (f.model());
    EXPECT_EQ (listenButtons().size(), 5u);
    test::click (*view.lanes.takeFolds[0]);
    EXPECT_EQ (listenButtons().size(), 2u);
}

TEST_F (SongViewTest, listenButtonsPlayTheirLaneAndRestWhileATakeRecords)
{
    f.addLane (1, 1, 0.0, 8.0);
    f.addLane (2, 1, 0.0, 8.0);
    std::vector<int> heard; // the takes of the lanes clicked
    view.onListen = [&] (const yb::TakeLane& lane) { heard.push_back (lane.take); };

    auto m = f.model();
    // Index 0 is take 1's lane, but rows run newest first, so its button is the second one, `[1]`.
    m.listenIndex = 0;
    m.listenPos = 2.0;
    view.setModel (m);
    ASSERT_EQ (listenButtons().size(), 2u);
    EXPECT_EQ (listenButtons()[1]->getTitle(), "Stop Take 01");
    EXPECT_TRUE (listenButtons()[1]->playing);
    // The lane already playing raises the same event as one at rest; telling stop from play is
    // left to whoever handles `onListen`.
    test::click (*listenButtons()[1]);
    test::click (*listenButtons()[0]);
    EXPECT_EQ (heard, (std::vector<int> { 1, 2 }));

    m.recording = true;
    // Take 3 has no lane yet, so the buttons checked below are still those of takes 1 and 2.
    m.takeNumber = 3;
    view.setModel (m);
    for (auto* b : listenButtons())
        EXPECT_FALSE (b->isEnabled());
}

TEST_F (SongViewTest, theTracksFoldOpensOnTheirRowsAndTellsWhetherMutingIsAllowed)
{
    f.addTrack ("Drums", 0xD9534F, false, {});
    f.addTrack ("Bass", 0x5B8DEF, false, {});
    f.addTrack ("Keys", 0x7BC67B, true, {});
    std::vector<bool> opened;
    view.onTracksOpen = [&] (bool open) { opened.push_back (open); };

    auto m = f.model();
    view.setModel (m);
    // A member of the lanes rather than an entry in a list, so this reference stays good across
    // the clicks and models below.
    auto& fold = view.lanes.tracksFold;
    EXPECT_TRUE (fold.isVisible());
    EXPECT_EQ (fold.summary, utf8 ("3 tracks · 1 muted"));
    EXPECT_EQ (fold.hint, "");
    for (auto& chip : view.lanes.muteButtons)
        EXPECT_FALSE (chip->isVisible());
    // Closed, the fold sits at the bottom of the visible lanes.
    EXPECT_EQ (fold.getBottom(), view.scroll.getHeight());

    // The fold opens on the click itself: the title, hint and chips checked next change without a
    // new model.
    test::click (fold);
    EXPECT_EQ (opened, std::vector<bool> { true });
    EXPECT_EQ (fold.getTitle(), "Hide the producer's tracks");
    EXPECT_EQ (fold.hint, "Muting a track mutes it for the producer too.");
    ASSERT_EQ (view.lanes.muteButtons.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        auto& chip = *view.lanes.muteButtons[(size_t) i];
        EXPECT_TRUE (chip.isVisible());
        // Rows are 26 high, so the chips start 32, 58 and 84 below the top of the fold.
        EXPECT_EQ (chip.getBounds(), juce::Rectangle<int> (104, fold.getY() + 32 + 26 * i, 24, 18));
    }
    EXPECT_EQ (view.lanes.muteButtons[2]->getTitle(), "Unmute Keys");
    EXPECT_TRUE (view.lanes.muteButtons[2]->getToggleState());
    EXPECT_EQ (view.lanes.getHeight(), fold.getBottom() + 3 * 26);

    // The tracks stay open through this model, which is why the next click on the fold reports
    // false.
    m.mutingAllowed = false;
    view.setModel (m);
    EXPECT_EQ (fold.hint, "The producer hasn't allowed muting.");
    EXPECT_FALSE (view.lanes.muteButtons[0]->isEnabled());

    test::click (fold);
    EXPECT_EQ (opened, (std::vector<bool> { true, false }));
    EXPECT_EQ (fold.getTitle(), "Show the producer's tracks");
}

TEST_F (SongViewTest, aMuteChipActsOnTheTrackItShowedEvenWhenTheListShrankSince)
{
    f.addTrack ("Drums", 0xD9534F, false, {});
    f.addTrack ("Bass", 0x5B8DEF, false, {});
    f.addTrack ("Keys", 0x7BC67B, true, {});
    // Holds copies of the tracks, so what was asked can still be checked after the lists change.
    // The bool is the state wanted, not the present one.
    std::vector<std::pair<TrackInfo, bool>> asked;
    view.onTrackMute = [&] (const TrackInfo& t, bool muted) { asked.push_back ({ t, muted }); };
    view.setTracksOpen (true);
    view.setModel (f.model());

    // The producer's next state has one track; the view has not seen it yet.
    f.tracks.resize (1);
    f.activity.clear();
    // The third chip goes first: its index, 2, is past the end of the shrunken `f.tracks`, so the
    // answer has to come from what the view was last given.
    test::click (*view.lanes.muteButtons[2]);
    test::click (*view.lanes.muteButtons[0]);

    ASSERT_EQ (asked.size(), 2u);
    EXPECT_EQ (asked[0].first.index, 2);
    EXPECT_EQ (asked[0].first.name, "Keys");
    EXPECT_FALSE (asked[0].second) << "a muted track is unmuted";
    EXPECT_EQ (asked[1].first.name, "Drums");
    EXPECT_TRUE (asked[1].second);

    // The next model drops the chips of the tracks gone.
    view.setModel (f.model());
    EXPECT_EQ (view.lanes.muteButtons.size(), 1u);
}

TEST_F (SongViewTest, theMainMixChipAndTheSongButtonRaiseTheirEvents)
{
    std::vector<bool> mix;
    int menus = 0;
    view.onMainMix = [&] (bool on) { mix.push_back (on); };
    view.onSongMenu = [&] { ++menus; };

    auto m = f.model();
    m.songName = "Night Drive";
    view.setModel (m);
    // The chip is 20 high, so its middle lies at 78 plus half the band height, the centre line of
    // the main mix.
    EXPECT_EQ (view.mainMixChip.getBounds(), juce::Rectangle<int> (94, 68 + view.bandHeightNow() / 2, 34, 20));
    // The chip starts on and flips its own text, with no new model between the two clicks.
    test::click (view.mainMixChip);
    EXPECT_EQ (view.mainMixChip.getButtonText(), "OFF");
    test::click (view.mainMixChip);
    EXPECT_EQ (mix, (std::vector<bool> { false, true }));

    auto& song = view.lanes.songButton;
    EXPECT_TRUE (song.isVisible());
    EXPECT_EQ (song.getRight(), view.getWidth() - 16);
    test::click (song);
    EXPECT_EQ (menus, 1);

    m.recording = true;
    view.setModel (m);
    EXPECT_FALSE (song.isEnabled());
    m.songName = {};
    view.setModel (m);
    EXPECT_FALSE (song.isVisible());
}

TEST_F (SongViewTest, theWheelOverTheLanesScrollsThemAndLeavesTheTimelineWhereItIs)
{
    // Twelve takes make the lanes over 100 pixels taller than their viewport, so the wheel has
    // somewhere to scroll to.
    for (int take = 1; take <= 12; ++take)
        f.addLane (take, 1, 0.0, 8.0);
    auto m = f.model();
    m.position = 40.0;
    view.setModel (m);
    ASSERT_GT (view.lanes.getHeight(), view.scroll.getHeight() + 100);
    const auto start = view.timelineStart();

    juce::MouseWheelDetails wheel {};
    // A negative delta moves the view down, towards the older takes; the zeroed details leave no
    // sideways movement.
    wheel.deltaY = -0.5f;
    const auto at = juce::Point<float> (300.0f, 60.0f);
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                              &view.lanes, &view.lanes, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(),
                              0, false);
    view.lanes.mouseWheelMove (e, wheel);
    EXPECT_GT (view.scroll.getViewPositionY(), 0);
    EXPECT_EQ (view.scroll.getViewPositionX(), 0);
    EXPECT_EQ (view.timelineStart(), start);

    // A take starting brings the newest lanes back into sight.
    view.scrollLanesToTop();
    EXPECT_EQ (view.scroll.getViewPositionY(), 0);
}

TEST_F (SongViewTest, trackRowsDrawTheirLevelsOnlyWhereTheTrackPlayedAndLoudEnough)
{
    // Bars 1 and 3 played; bar 2 played too quietly to show.
    auto levels = test::levelsBetween (0.0, 4.0, 0.8f);
    // `raise` includes its last slot, so the - 1 keeps this quiet level out of bar 3.
    levels.raise (WaveformTimeline::slotAt (4.0), WaveformTimeline::slotAt (8.0) - 1, 0.05f);
    levels.raise (WaveformTimeline::slotAt (8.0), WaveformTimeline::slotAt (12.0) - 1, 0.8f);
    f.addTrack ("Drums", 0xD9534F, false, levels);
    view.setTracksOpen (true);
    view.setModel (f.model());

    const auto image = test::render (view, paper::ground);
    // The fold's bottom is in the lanes' coordinates, so the scroll area's top is added. Nothing
    // has scrolled, so no view offset is taken off; 13 is half a 26-pixel row.
    const auto rowCentre = view.scroll.getY() + view.lanes.tracksFold.getBottom() + 13;
    const auto t = view.timeline();
    const auto drawnIn = [&] (double from, double to)
    {
        int drawn = 0, columns = 0;
        // Three pixels are left out at both ends, so a column on a bar line isn't counted for the
        // wrong bar.
        for (const auto& c : song::columns (t, t.x (from) + 3, t.x (to) - 3))
        {
            ++columns;
            // A pixel within 8 of the ground colour counts as undrawn.
            drawn += test::near (image.getPixelAt (c.x, rowCentre), paper::ground, 8) ? 0 : 1;
        }
        return std::pair { drawn, columns };
    };
    const auto [bar1, of1] = drawnIn (0.0, 4.0);
    const auto [bar2, of2] = drawnIn (4.0, 8.0);
    const auto [bar3, of3] = drawnIn (8.0, 12.0);
    const auto [bar4, of4] = drawnIn (12.0, 16.0);
    // A bar that played must be drawn in every column sampled, and a quiet or unplayed one in
    // none; a partly drawn bar fails either way.
    EXPECT_EQ (bar1, of1);
    EXPECT_EQ (bar2, 0);
    EXPECT_EQ (bar3, of3);
    EXPECT_EQ (bar4, 0);
    EXPECT_TRUE (test::pixelIs (image, 17, rowCentre, juce::Colour (0xffd9534f))) << "the track's swatch";
}
} // namespace
