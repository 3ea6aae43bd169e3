#pragma once
// The timing check: a card over the artist view that explains the test,
// starts it (an earbud held to the mic, or clapping along), follows it while
// it runs and shows what came of it. It learns how the test went from the
// view model alone. Message thread.

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ArtistModel.h"

namespace yb
{
class LatencySheet : public juce::Component
{
public:
    enum Step
    {
        intro = 0,
        running = 1,
        done = 2,
        failed = 3,
    };

    LatencySheet();

    // Shows the step for the method (clap-along when claps) with its buttons.
    void show (Step newStep, bool clapAlong);
    // A fresh model. In the running step, once the model has shown the test
    // running, a model without it ends the step: done, or failed when the
    // model carries the timing failure.
    void setModel (const ArtistModel& newModel);

    Step currentStep() const { return step; }
    bool clapsChosen() const { return claps; }

    // The script headline and, while running, the sentence over the dots.
    juce::String headline() const;
    juce::String progressLine() const;

    void resized() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;

    std::function<void (bool)> onStart; // with true for clap-along
    std::function<void()> onStop;

    juce::TextButton primary;
    juce::TextButton secondary;
    juce::TextButton clapInstead { "Clap along instead" };

    static constexpr int cardWidth = 640;
    static constexpr int cardHeight = 420;

private:
    void primaryClicked();
    void secondaryClicked();
    void start();
    void close();

    juce::Rectangle<int> card() const;
    void paintPicture (juce::Graphics& g, juce::Point<float> at) const;
    void paintTimeline (juce::Graphics& g, juce::Point<int> at) const;
    void paintIntro (juce::Graphics& g, juce::Point<int> column) const;
    void paintRunning (juce::Graphics& g, juce::Point<int> column) const;
    void paintDone (juce::Graphics& g, juce::Point<int> column) const;
    void paintFailed (juce::Graphics& g, juce::Point<int> column) const;

    ArtistModel model;
    Step step = intro;
    bool sawRunning = false;
    bool claps = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LatencySheet)
};
} // namespace yb
