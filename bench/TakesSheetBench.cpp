// The takes sheet with 2000 cloud takes in 100 songs against the same sheet
// with 20, measured in the same run: setModel with a new listing (the rows
// rebuilt), setModel with the model already shown (every tick's case), and
// a paint of the whole sheet at 784 × 514. The ratios say how each cost
// grows with the listing.

#include "ui/TakesSheet.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr int width = 784;
constexpr int height = 514;

// Twenty takes share a song through the integer division: a count of 20 gives one song, 2000 gives
// 100. Every third take, from the first, is marked downloaded, so 20 takes hold 7 such.
yb::ArtistModel withTakes (int count)
{
    std::vector<yb::CloudTake> takes;
    for (int i = 0; i < count; ++i)
    {
        yb::CloudTake t;
        t.stem = "take-" + juce::String (i + 1) + "-bar1";
        t.song = "song-" + juce::String (i / 20);
        t.songName = "Song " + juce::String (i / 20);
        t.take = i + 1;
        t.seconds = 90.0;
        t.uploaded = 1765000000.0 + i;
        t.downloaded = i % 3 == 0;
        takes.push_back (t);
    }
    yb::ArtistModel m;
    m.accountState = 3;
    m.cloudListState = 2;
    m.cloudTakes = std::make_shared<const std::vector<yb::CloudTake>> (std::move (takes));
    return m;
}

// Mean milliseconds per round, as costOf fills them in.
struct Cost
{
    double newListMs = 0.0;
    double setModelMs = 0.0;
    double paintMs = 0.0;
};

Cost costOf (int count, int rounds)
{
    using Clock = std::chrono::steady_clock;
    yb::TakesSheet sheet;
    sheet.setSize (width, height);
    sheet.setVisible (true);
    const auto model = withTakes (count);
    juce::Image image (juce::Image::ARGB, width, height, true);
    Clock::duration listing {}, setting {}, painting {};

    for (int i = 0; i < rounds; ++i)
    {
        // Copying the model copies only the shared pointer, so the list itself is cloned too:
        // equal takes in a vector of their own each round. This happens before the clock starts,
        // so the cloning isn't counted.
        auto fresh = model;
        fresh.cloudTakes = std::make_shared<const std::vector<yb::CloudTake>> (*model.cloudTakes);
        const auto l0 = Clock::now();
        sheet.setModel (fresh);
        listing += Clock::now() - l0;

        const auto t0 = Clock::now();
        // The same model again, list pointer included, so this call times the unchanged case.
        sheet.setModel (fresh);
        const auto t1 = Clock::now();
        {
            // The inner scope ends the Graphics before t2 is read, so its teardown counts as
            // painting.
            juce::Graphics g (image);
            sheet.paintEntireComponent (g, false);
        }
        const auto t2 = Clock::now();
        setting += t1 - t0;
        painting += t2 - t1;
    }

    // Totals become means here: 0.05 s over 20 rounds is 1000 * 0.05 / 20 = 2.5 ms.
    const auto ms = [rounds] (Clock::duration d) { return 1000.0 * std::chrono::duration<double> (d).count() / rounds; };
    return { ms (listing), ms (setting), ms (painting) };
}

void manyAgainstFew (benchmark::State& state)
{
    // Overwritten in every iteration, so the counters below report the last one, not a mean over
    // them.
    Cost few, many;
    for (auto _ : state)
    {
        few = costOf (20, 20);
        many = costOf (2000, 20);
        // The reported time covers only the large sheet's repeated setModel and paint, turned from
        // milliseconds into the seconds the library expects.
        state.SetIterationTime ((many.setModelMs + many.paintMs) / 1000.0);
    }
    state.counters["few_newList_ms"] = few.newListMs;
    state.counters["many_newList_ms"] = many.newListMs;
    state.counters["newList_ratio"] = many.newListMs / few.newListMs;
    state.counters["few_setModel_ms"] = few.setModelMs;
    state.counters["many_setModel_ms"] = many.setModelMs;
    state.counters["few_paint_ms"] = few.paintMs;
    state.counters["many_paint_ms"] = many.paintMs;
    state.counters["setModel_ratio"] = many.setModelMs / few.setModelMs;
    state.counters["paint_ratio"] = many.paintMs / few.paintMs;
}
} // namespace

BENCHMARK (manyAgainstFew)->Iterations (3)->UseManualTime()->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // JUCE's GUI must be up before a component is made and outlive the last one, so this stays in
    // scope until main returns.
    juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
