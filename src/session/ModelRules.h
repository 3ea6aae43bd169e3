#pragma once
// The small rules the view model is built by: pure functions of what the
// controller knows. Any thread.

#include <juce_core/juce_core.h>

namespace yb
{
// "12.3 ms" followed by " · testing..." while a timing test runs, else by the
// platform whose estimate it is.
juce::String latencyLine (int latencySamples, double sampleRate, bool testing);

// "12.3 MS".
juce::String latencyCaps (int latencySamples, double sampleRate);

// Bluetooth headphones are suspected from the device names, in any letter case.
bool soundsLikeBluetooth (const juce::String& outputDevice, const juce::String& inputDevice);

// The click a timing test is playing, counted from 1.
int testClickFor (int testPosition, int testPeriod, int testClicks);

// The playback queue's level 0..4 as the view's four connection steps.
int connectionLevelFor (int queueLevel);

// The first problem line that is not empty, in order of importance.
juce::String firstProblem (const juce::String& audioError, const juce::String& sessionError,
                           const juce::String& timingError, const juce::String& takeNotice);
} // namespace yb
