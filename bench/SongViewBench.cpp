// Painting the song view at 2000 × 1000 with 30 take lanes of ten minutes
// and 128 producer tracks open, beside the least such a picture costs: the
// same level bars of the rows in sight filled from column arrays computed
// beforehand. The lanes scrolled to the top (takes in sight) and down to the
// tracks; the ratio is view time over array time.

#include "takes/TakeLane.h"
#include "ui/SongView.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <deque>

namespace
{
constexpr int width = 2000;
constexpr int height = 1000;
constexpr int laneCount = 30;
constexpr int trackCount = 128;
constexpr double songLength = 1200.0; // ten minutes at 120 bpm, in quarter notes

yb::WaveformTimeline wavy (double from, double to, int seed)
{
    yb::WaveformTimeline t;
    // Fills the half-open slot range from slotAt (from) up to, but not including, slotAt (to).
    // Levels run from 0.1 to 0.9, so no slot is silent, and the seed shifts the phase so that
    // timelines differ.
    for (auto slot = yb::WaveformTimeline::slotAt (from); slot < yb::WaveformTimeline::slotAt (to); ++slot)
        t.slots.set (slot, 0.1f + 0.8f * (float) std::abs (std::sin (0.05 * (double) slot + seed)));
    return t;
}

struct Session
{
    Session()
    {
        for (int i = 0; i < laneCount; ++i)
        {
            auto& lane = lanes.emplace_back();
            lane.take = i + 1;
            lane.wave = wavy (0.0, songLength, i);
            lane.parts.push_back ({ 0.0, songLength });
            lane.end = songLength;
        }
        mainMix = wavy (0.0, songLength, 99);
        auto activity = std::make_shared<yb::ArtistModel::TrackActivity>();
        std::vector<yb::TrackInfo> tracks;
        for (int i = 0; i < trackCount; ++i)
        {
            // The name is also the key of the activity map. Baseline builds the same one-based
            // string to find a track's levels, so the two must change together.
            const auto name = "Track " + juce::String (i + 1);
            tracks.push_back ({ i, name, 0x5B8DEF, i % 7 == 0, false, 0.5f });
            auto levels = std::make_shared<yb::WaveformTimeline> (wavy (0.0, songLength, 200 + i));
            levels->quietest = yb::WaveformTimeline::quietestTrackLevel;
            (*activity)[name] = levels;
        }

        model.inSession = true;
        model.transportAllowed = true;
        model.mutingAllowed = true;
        model.position = songLength / 2.0;
        // Points into this same object, so a copied or moved Session would still refer to the mix
        // of the one it came from.
        model.mainMix = &mainMix;
        // The model gets its own copies of the lanes; the deque stays as the source for Baseline's
        // arrays.
        for (const auto& lane : lanes)
            model.takeLanes.push_back (std::make_shared<const yb::TakeLane> (lane));
        model.takeNumber = laneCount;
        model.tracks = std::make_shared<const std::vector<yb::TrackInfo>> (std::move (tracks));
        model.trackActivity = activity;
    }

    std::deque<yb::TakeLane> lanes;
    yb::WaveformTimeline mainMix;
    yb::ArtistModel model;
};

// The level of every column of a timeline, -1 where it has none.
std::vector<float> columnLevels (const yb::WaveformTimeline& timeline, const std::vector<yb::song::Column>& columns)
{
    std::vector<float> out;
    for (const auto& c : columns)
    {
        // The loudest slot in [first, last) gives the column's level: slots of 0.3 and 0.7 yield
        // 0.7. A column without slots keeps -1, which paint() skips, while a level of 0 is still
        // drawn.
        auto level = -1.0f;
        for (auto it = timeline.slots.lower_bound (c.first); it != timeline.slots.end() && it->first < c.last; ++it)
            level = std::max (level, it->second);
        out.push_back (level);
    }
    return out;
}

// The rows in sight with their centres, half-heights and column arrays.
struct Baseline
{
    struct Row
    {
        float centre, half;
        std::vector<float> levels;
    };

    // Reads the view's layout and scroll position once, so the view must be sized, filled and
    // scrolled beforehand; later scrolling doesn't change the rows.
    Baseline (const yb::SongView& view, const Session& s)
    {
        const auto t = view.timeline();
        columns = yb::song::columns (t, yb::song::timelineLeft, width);
        const auto& lanes = view.lanes;
        // Where the top of the scrolled content lies in the view's coordinates. With the viewport
        // at y = 200 and scrolled by 500, top is -300, and a row at 520 in the content appears at
        // 220.
        const auto top = view.scroll.getY() - view.scroll.getViewPositionY();
        const auto bottom = view.scroll.getBottom();
        rows.push_back ({ 78.0f + view.bandHeightNow() / 2.0f, view.bandHeightNow() / 2.0f - 6.0f,
                          columnLevels (s.mainMix, columns) });
        for (const auto& button : lanes.listenButtons)
        {
            const auto centre = (float) (top + button->getBounds().getCentreY());
            // A row counts as in sight when its centre is strictly inside the viewport; one that
            // only shows an edge is left out.
            if (centre > (float) view.scroll.getY() && centre < (float) bottom)
                rows.push_back ({ centre, 16.0f, columnLevels (s.lanes[(size_t) button->index].wave, columns) });
        }
        for (int i = 0; i < trackCount; ++i)
        {
            // Track rows are 26 pixels apart and start at the bottom of the fold, with 13 reaching
            // a row's middle: track index 2 is centred 65 pixels below the fold.
            const auto centre = (float) (top + lanes.tracksFold.getBottom() + 26 * i + 13);
            if (centre > (float) view.scroll.getY() && centre < (float) bottom)
                rows.push_back ({ centre, 8.0f, columnLevels (*s.model.trackActivity->at ("Track " + juce::String (i + 1)),
                                                              columns) });
        }
    }

    void paint (juce::Graphics& g) const
    {
        g.fillAll (juce::Colours::white);
        g.setColour (juce::Colours::black);
        for (const auto& row : rows)
        {
            juce::RectangleList<float> bars;
            for (size_t i = 0; i < columns.size(); ++i)
                if (const auto level = row.levels[i]; level >= 0.0f)
                {
                    // Levels above 1 are cut to the row's half-height, and quiet ones still get a
                    // bar 2 pixels tall. With half = 16, a level of 0.5 gives h = 8 and a bar of
                    // 16 pixels.
                    const auto h = std::max (std::min (level, 1.0f) * row.half, 1.0f);
                    bars.addWithoutMerging ({ (float) columns[i].x, row.centre - h, 1.6f, 2.0f * h });
                }
            // One fill per row with all its bars, added without merging, keeps the drawing calls
            // of the baseline few.
            g.fillRectList (bars);
        }
    }

    std::vector<yb::song::Column> columns;
    std::vector<Row> rows;
};

void paintAgainstArrays (benchmark::State& state)
{
    // Shared by both scroll positions and built outside the timed loop, as filling all the
    // timelines is setup work.
    static const Session session;
    yb::SongView view;
    view.setSize (width, height);
    view.setTracksOpen (true);
    view.setModel (session.model);
    // Argument 1 scrolls down to the tracks. This comes after the size, the open tracks and the
    // model, since the fold's position depends on the layout, and before the Baseline, which picks
    // its rows by scroll position.
    if (state.range (0) == 1)
        view.scroll.setViewPosition (0, view.lanes.tracksFold.getY());
    const Baseline baseline (view, session);

    juce::Image image (juce::Image::ARGB, width, height, true);
    using Clock = std::chrono::steady_clock;
    Clock::duration viewTime {}, arrayTime {};

    // Both pictures are painted in turn in each iteration, into the same image, so a change in
    // machine load affects both sides of the ratio.
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        {
            // The inner scope ends the Graphics before the clock is read, so its setup and
            // teardown count towards the time; the array side does the same.
            juce::Graphics g (image);
            view.paintEntireComponent (g, false);
        }
        const auto t1 = Clock::now();
        {
            juce::Graphics g (image);
            baseline.paint (g);
        }
        const auto t2 = Clock::now();
        viewTime += t1 - t0;
        arrayTime += t2 - t1;
        // Only the view's painting counts as the benchmark's time, which UseManualTime() takes
        // from here; the array time shows up just in the counters.
        state.SetIterationTime (std::chrono::duration<double> (t1 - t0).count());
    }

    const auto seconds = [] (Clock::duration d) { return std::chrono::duration<double> (d).count(); };
    state.counters["view_ms"] = 1000.0 * seconds (viewTime) / (double) state.iterations();
    state.counters["arrays_ms"] = 1000.0 * seconds (arrayTime) / (double) state.iterations();
    state.counters["rows"] = (double) baseline.rows.size();
    state.counters["ratio"] = seconds (viewTime) / seconds (arrayTime);
}
} // namespace

BENCHMARK (paintAgainstArrays)->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // Stands in place of BENCHMARK_MAIN() because JUCE components need the GUI set up first, and
    // it has to stay alive until the benchmarks have run.
    juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
