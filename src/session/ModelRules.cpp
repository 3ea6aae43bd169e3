#include "session/ModelRules.h"

namespace yb
{
namespace
{
juce::String milliseconds (int latencySamples, double sampleRate)
{
    return juce::String (latencySamples * 1000.0 / sampleRate, 1) + " ms";
}

juce::String platformEstimate()
{
   #if JUCE_WINDOWS
    return juce::String::fromUTF8 (" \xc2\xb7 Windows estimate");
   #elif JUCE_MAC
    return juce::String::fromUTF8 (" \xc2\xb7 macOS estimate");
   #else
    return juce::String::fromUTF8 (" \xc2\xb7 Linux estimate");
   #endif
}
} // namespace

juce::String latencyLine (int latencySamples, double sampleRate, bool testing)
{
    return milliseconds (latencySamples, sampleRate)
           + (testing ? juce::String::fromUTF8 (" \xc2\xb7 testing...") : platformEstimate());
}

juce::String latencyCaps (int latencySamples, double sampleRate)
{
    return milliseconds (latencySamples, sampleRate).toUpperCase();
}

bool soundsLikeBluetooth (const juce::String& outputDevice, const juce::String& inputDevice)
{
    for (auto* word : { "AirPods", "Bluetooth", "Beats", "Buds" })
        if (outputDevice.containsIgnoreCase (word) || inputDevice.containsIgnoreCase (word))
            return true;

    return false;
}

int testClickFor (int testPosition, int testPeriod, int testClicks)
{
    const auto click = testPosition / juce::jmax (1, testPeriod);
    return click < 0 ? 1 : juce::jmin (testClicks, click + 1);
}

int connectionLevelFor (int queueLevel)
{
    if (queueLevel <= 0)
        return 0;

    if (queueLevel <= 2)
        return 1;

    return queueLevel == 3 ? 2 : 3;
}

juce::String firstProblem (const juce::String& audioError, const juce::String& sessionError,
                           const juce::String& timingError, const juce::String& takeNotice)
{
    for (auto* line : { &audioError, &sessionError, &timingError, &takeNotice })
        if (line->isNotEmpty())
            return *line;

    return {};
}
} // namespace yb
