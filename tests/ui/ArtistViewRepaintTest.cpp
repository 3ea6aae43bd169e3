// What the window redraws after a new model: nothing for the model already
// shown, the band alone for new levels, the rows that show the position for a
// new position (the song view's own strips are SongViewRepaintTest's), and
// everything for any other change. Measured on the desktop,
// by a transparent child over the whole view that notes where it is painted.

#include "ArtistViewTestSupport.h"
#include "support/Studio.h"

namespace
{
using namespace yb;

class PaintProbe : public juce::Component
{
public:
    PaintProbe() { setInterceptsMouseClicks (false, false); }

    void paint (juce::Graphics& g) override
    {
        painted = painted.getUnion (g.getClipBounds());
        ++paints;
    }

    juce::Rectangle<int> painted;
    int paints = 0;
};

struct Change
{
    const char* name;
    ArtistModel before;
    std::function<void (ArtistModel&)> change;
    // The area repainted, from the view's width and height; empty for none.
    std::function<juce::Rectangle<int> (int w, int h)> expected;
};

juce::Rectangle<int> paintedAfter (ArtistView& view, PaintProbe& probe, const ArtistModel& before, const ArtistModel& after)
{
    view.setModel (before);
    test::drawAllAskedFor (view, probe.paints);
    probe.painted = {};
    view.setModel (after);
    test::drawAllAskedFor (view, probe.paints);
    return probe.painted;
}
} // namespace

TEST (ArtistViewRepaint, RedrawsOnlyTheAreasThatShowWhatChanged)
{
    ArtistView view;
    view.setSize (ArtistView::initialWidth, ArtistView::initialHeight);
    PaintProbe probe;
    view.addAndMakeVisible (probe);
    probe.setBounds (view.getLocalBounds());
    test::putOnDesktop (view);
    view.unfocusAllComponents();

    const auto session = test::recordingModel();
    auto asked = session;
    asked.songQuestion = 1; // the song card over the session screen
    asked.offeredSong = "Night Drive";
    const auto none = [] (int, int) { return juce::Rectangle<int>(); };
    const auto all = [] (int w, int h) { return juce::Rectangle<int> (0, 0, w, h); };

    const Change changes[] {
        { "the same session model", session, [] (ArtistModel&) {}, none },
        { "the same join model", test::joinModel(), [] (ArtistModel&) {}, none },
        { "a new mic level", session, [] (ArtistModel& m) { m.micLevel = 0.5f; },
          [] (int w, int) { return juce::Rectangle<int> (0, ArtistView::headerHeight, w, 64); } },
        // The start flag hides behind the playhead this close to it.
        { "a new start position in the same bar, near the playhead", session, [] (ArtistModel& m) { m.position += 0.25; }, none },
        { "a new bar while recording", session, [] (ArtistModel& m) { m.recordPosition += 4.0; m.position += 4.0; },
          [] (int w, int h) { return juce::Rectangle<int> (0, ArtistView::headerHeight, w, h - 34 - ArtistView::headerHeight); } },
        { "a new cushion level", session, [] (ArtistModel& m) { m.connectionLevel = 2; },
          [] (int w, int) { return juce::Rectangle<int> (0, 0, w, ArtistView::headerHeight); } },
        { "a take more sent, while the footer shows the problem", session, [] (ArtistModel& m) { m.takesSent = 4; }, none },
        { "a level on the join screen, which shows none", test::joinModel(), [] (ArtistModel& m) { m.micLevel = 0.5f; }, none },
        { "a new mic level under the song card", asked, [] (ArtistModel& m) { m.micLevel = 0.5f; },
          [] (int w, int) { return juce::Rectangle<int> (0, ArtistView::headerHeight, w, 64); } },
        { "a new problem", session, [] (ArtistModel& m) { m.problem = "The relay is unreachable."; }, all },
        { "a level and a new problem", session, [] (ArtistModel& m) { m.micLevel = 0.5f; m.problem = "Gone."; }, all },
        { "a new device on the join screen", test::joinModel(), [] (ArtistModel& m) { m.inputDevice = "USB Mic"; }, all },
    };

    for (const auto& c : changes)
    {
        auto after = c.before;
        c.change (after);
        EXPECT_EQ (paintedAfter (view, probe, c.before, after), c.expected (view.getWidth(), view.getHeight())) << c.name;
    }
}
