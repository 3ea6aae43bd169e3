// What the song view redraws on a tick while the beat plays: where its
// markers moved and where its timelines were drawn on, and not the rest of
// the timeline. Every pixel that differs between the view drawn whole before
// and after the tick must lie in an area the window redraws; a probe over
// the view asks the clip of each paint about those pixels.

#include <gtest/gtest.h>

#include <set>

#include "ArtistViewTestSupport.h"
#include "SongViewTestSupport.h"
#include "paper/PaperTestSupport.h"
#include "support/Studio.h"
#include "ui/SongView.h"
#include "ui/paper/Palette.h"

namespace
{
using namespace yb;

class ClipProbe : public juce::Component
{
public:
    ClipProbe() { setInterceptsMouseClicks (false, false); }

    void paint (juce::Graphics& g) override
    {
        ++paints;
        if (! armed)
            return;
        for (size_t i = 0; i < watched.size(); ++i)
            if (g.clipRegionIntersects ({ watched[i].x, watched[i].y, 1, 1 }))
                covered[i] = true;
        // The redrawn area, counted on a grid of 4 × 4 pixels.
        for (int y = 0; y < getHeight(); y += 4)
            for (int x = 0; x < getWidth(); x += 4)
                if (g.clipRegionIntersects ({ x, y, 1, 1 }))
                    redrawn.insert ({ x, y });
    }

    void watch (std::vector<juce::Point<int>> pixels)
    {
        watched = std::move (pixels);
        covered.assign (watched.size(), false);
        redrawn.clear();
        armed = true;
    }

    std::vector<juce::Point<int>> watched;
    std::vector<bool> covered;
    std::set<std::pair<int, int>> redrawn;
    bool armed = false;
    int paints = 0;
};

// The pixels where a channel differs by more than `by`. The renderer blends
// the edges of shapes cut by a clip a step differently, so a strip drawn
// alone may differ from the whole drawing by one in a channel.
std::vector<juce::Point<int>> differing (const juce::Image& a, const juce::Image& b, int by = 0)
{
    const auto apart = [by] (juce::PixelARGB p, juce::PixelARGB q)
    {
        return std::abs (p.getRed() - q.getRed()) > by || std::abs (p.getGreen() - q.getGreen()) > by
            || std::abs (p.getBlue() - q.getBlue()) > by || std::abs (p.getAlpha() - q.getAlpha()) > by;
    };
    std::vector<juce::Point<int>> out;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (apart (a.getPixelAt (x, y).getPixelARGB(), b.getPixelAt (x, y).getPixelARGB()))
                out.push_back ({ x, y });
    return out;
}

// A take recording against the beat: take 1 done, take 2 being drawn up to
// the playhead, the beat's levels played up to it too, a track that plays.
struct Session
{
    Session()
    {
        f.addLane (1, 1, 0.0, 16.0);
        f.addLane (2, 1, 16.0, 21.5);
        f.mainMix = test::levelsBetween (0.0, 21.5, 0.6f);
        drums = std::make_shared<WaveformTimeline> (test::levelsBetween (0.0, 21.5, 0.8f));
        drums->quietest = WaveformTimeline::quietestTrackLevel;
        f.tracks.push_back ({ 0, "Drums", 0xD9534F, false, false, 0.5f });
        f.activity["Drums"] = drums;
    }

    ArtistModel model() const
    {
        auto m = f.model();
        m.beatPlaying = true;
        m.recording = true;
        m.takeNumber = 2;
        m.position = 16.0;
        m.recordPosition = 21.5;
        return m;
    }

    // The timelines as a view drew them: what follows is new.
    void drawn()
    {
        f.mainMix.forgetChanges();
        drums->forgetChanges();
    }

    test::SongFixture f;
    std::shared_ptr<WaveformTimeline> drums;
};

struct Tick
{
    const char* name;
    std::function<void (Session&, ArtistModel&)> change;
};
} // namespace

TEST (SongViewRepaint, ATickWhileTheBeatPlaysRedrawsEveryPixelThatChangedAndLittleElse)
{
    const auto playOn = [] (ArtistModel& m, double by) { m.recordPosition += by; };
    const Tick ticks[] {
        { "the playhead moves on", [&] (Session&, ArtistModel& m) { playOn (m, 0.2); } },
        { "the start flag comes out from behind the playhead",
          [&] (Session&, ArtistModel& m) { m.position = 12.0; } },
        { "the beat's levels are drawn on at the playhead",
          [&] (Session& s, ArtistModel& m)
          {
              s.f.mainMix.raise (WaveformTimeline::slotAt (21.5), WaveformTimeline::slotAt (22.0) - 1, 0.9f);
              playOn (m, 0.5);
          } },
        { "a beat played again rises in the middle of the levels",
          [&] (Session& s, ArtistModel&)
          { s.f.mainMix.raise (WaveformTimeline::slotAt (8.0), WaveformTimeline::slotAt (9.0) - 1, 1.0f); } },
        { "the take being recorded is drawn on",
          [&] (Session& s, ArtistModel& m)
          {
              auto grown = *m.takeLanes.back();
              grown.wave.raise (WaveformTimeline::slotAt (21.5), WaveformTimeline::slotAt (22.0) - 1, 0.5f);
              grown.parts.back().end = grown.end = 22.0;
              m.takeLanes.back() = std::make_shared<const TakeLane> (grown);
              playOn (m, 0.5);
          } },
        { "the producer's track rises away from the playhead",
          [&] (Session& s, ArtistModel&)
          { s.drums->raise (WaveformTimeline::slotAt (8.0), WaveformTimeline::slotAt (9.0) - 1, 1.0f); } },
        { "the producer's track plays on",
          [&] (Session& s, ArtistModel& m)
          {
              s.drums->raise (WaveformTimeline::slotAt (21.5), WaveformTimeline::slotAt (22.0) - 1, 0.8f);
              playOn (m, 0.5);
          } },
    };

    for (const auto& tick : ticks)
    {
        SCOPED_TRACE (tick.name);
        Session s;
        SongView view;
        view.setTracksOpen (true);
        // Tall enough that the track row is in sight below the lanes.
        view.setSize (784, 480);
        ClipProbe probe;
        view.addAndMakeVisible (probe);
        probe.setBounds (view.getLocalBounds());
        test::putOnDesktop (view);

        auto model = s.model();
        view.setModel (model);
        test::drawAllAskedFor (view, probe.paints);
        s.drawn();
        const auto before = test::render (view, paper::ground);

        tick.change (s, model);
        view.setModel (model);
        const auto after = test::render (view, paper::ground);
        const auto changed = differing (before, after);
        ASSERT_FALSE (changed.empty()) << "the tick shows something new";

        probe.watch (changed);
        test::drawAllAskedFor (view, probe.paints);
        const auto missed = std::count (probe.covered.begin(), probe.covered.end(), false);
        EXPECT_EQ (missed, 0) << "of " << changed.size() << " changed pixels";
        const auto grid = (size_t) ((view.getWidth() + 3) / 4) * (size_t) ((view.getHeight() + 3) / 4);
        EXPECT_LT (probe.redrawn.size(), grid / 4) << "a tick redraws strips, not the whole timeline";
    }
}

TEST (SongViewRepaint, ATickThatPagesTheTimelineRedrawsAllOfIt)
{
    Session s;
    SongView view;
    view.setSize (784, 319);
    ClipProbe probe;
    view.addAndMakeVisible (probe);
    probe.setBounds (view.getLocalBounds());
    test::putOnDesktop (view);

    auto model = s.model();
    view.setModel (model);
    test::drawAllAskedFor (view, probe.paints);
    const auto start = view.timelineStart();

    probe.watch ({});
    model.recordPosition += 64.0;
    view.setModel (model);
    test::drawAllAskedFor (view, probe.paints);
    ASSERT_NE (view.timelineStart(), start);
    const auto grid = (size_t) ((view.getWidth() + 3) / 4) * (size_t) ((view.getHeight() + 3) / 4);
    EXPECT_EQ (probe.redrawn.size(), grid);
}

// A strip redrawn alone shows what the same strip of the whole drawing shows:
// each part of the view draws what reaches into the area redrawn, whatever
// it leaves out beyond it.
TEST (SongViewRepaint, AStripRedrawnAloneMatchesTheWholeDrawing)
{
    Session s;
    SongView view;
    view.setTracksOpen (true);
    view.setSize (784, 319);
    test::putOnDesktop (view);
    view.setModel (s.model());
    test::pumpFor (300);
    const auto whole = test::render (view, paper::ground);

    for (int width : { 1, 2, 5 })
        for (int x = 0; x < view.getWidth(); x += 13)
        {
            const auto strip = juce::Rectangle<int> (x, 0, width, view.getHeight());
            auto alone = test::blankImage (view.getWidth(), view.getHeight(), paper::ground);
            {
                juce::Graphics g (alone);
                g.reduceClipRegion (strip);
                view.paintEntireComponent (g, false);
            }
            const auto wrong = differing (whole.getClippedImage (strip), alone.getClippedImage (strip), 2);
            ASSERT_TRUE (wrong.empty()) << wrong.size() << " pixels differ in the strip at x " << x << ", width "
                                        << width << ", the first at y " << wrong.front().y;
        }
}
