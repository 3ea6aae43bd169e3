// What one tick of the controller's 20 Hz timer costs on the message thread,
// in a session joined to the test studio with the beat coming in: gathering
// the model and handing it to the view (updateView), handing over the model
// already shown, drawing the whole window, and drawing only the band that a
// new mic level redraws. Figures: time per call and its share of the 50 ms
// between ticks (goal for a whole idle tick: under 1 %).

#include "session/MainComponent.h"
#include "support/Studio.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double tickSeconds = 0.05;

struct Session
{
    Session()
    {
        const auto settingsFile = home.getChildFile ("Yarrowby/Yarrowby Artist.settings");
        {
            yb::SettingsFile prepared (settingsFile);
            prepared.setValue (yb::settingsKeys::sessionCode, studio.code());
        }
        controller = std::make_unique<MainComponent> (MainComponent::Places { .settingsFile = settingsFile,
                                                                                .relayUrl = studio.relayUrl(),
                                                                                .apiUrl = studio.apiUrl(),
                                                                                .takesFolder = home.getChildFile ("Takes") });
        controller->setSize (784, 560);
        joined = yb::test::pumpUntil ([this] { return controller->session().state == yb::LiveSession::State::inSession; }, 20000);
        studio.post ("/studio/beat/start?encoding=rsp2&signal=clicks&bpm=120");
        yb::test::pumpFor (1000);
    }

    ~Session()
    {
        controller.reset();
        home.deleteRecursively();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    juce::File home = juce::File::createTempFile ("yb-tick-bench");
    yb::test::Studio studio;
    std::unique_ptr<MainComponent> controller;
    bool joined = false;
};

Session& session()
{
    static Session s;
    return s;
}

void shareOfTick (benchmark::State& state, double seconds)
{
    state.counters["pct_of_tick"] = benchmark::Counter (100.0 * seconds / tickSeconds);
}

template <typename Work>
void timed (benchmark::State& state, Work work)
{
    auto& s = session();
    if (! s.joined)
    {
        state.SkipWithError ("the session did not start");
        return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        work (s);
    const auto t1 = std::chrono::steady_clock::now();
    shareOfTick (state, std::chrono::duration<double> (t1 - t0).count() / (double) state.iterations());
}

void gatherAndSetModel (benchmark::State& state)
{
    timed (state, [] (Session& s) { s.controller->updateView(); });
}

void setTheModelAlreadyShown (benchmark::State& state)
{
    timed (state, [] (Session& s) {
        auto& view = s.controller->view;
        view.setModel (view.shownModel());
    });
}

void paintTheWholeWindow (benchmark::State& state)
{
    juce::Image image (juce::Image::ARGB, 784, 560, true);
    timed (state, [&image] (Session& s) {
        juce::Graphics g (image);
        s.controller->paintEntireComponent (g, true);
    });
}

void paintTheBandAlone (benchmark::State& state)
{
    juce::Image image (juce::Image::ARGB, 784, 560, true);
    timed (state, [&image] (Session& s) {
        juce::Graphics g (image);
        g.reduceClipRegion (0, yb::ArtistView::headerHeight, 784, 64);
        s.controller->paintEntireComponent (g, true);
    });
}
} // namespace

BENCHMARK (gatherAndSetModel)->Unit (benchmark::kMicrosecond);
BENCHMARK (setTheModelAlreadyShown)->Unit (benchmark::kMicrosecond);
BENCHMARK (paintTheWholeWindow)->Unit (benchmark::kMicrosecond);
BENCHMARK (paintTheBandAlone)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
