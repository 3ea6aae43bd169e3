/*
 * Turns playback figures into report values and notice text, checking that each rounded number
 * fits before it is cast to int.
 */
#include "session/ConnectionRules.h"

#include <cmath>
#include <limits>

namespace yb
{
int reportDelayMs (double cushionSeconds)
{
    // A cushion of 0.1 s gives 120.
    const double ms = std::round ((cushionSeconds + 0.02) * 1000.0);
    // The cushion is at most a few seconds; anything else is not a delay.
    if (! std::isfinite (ms) || std::abs (ms) > 1.0e9)
        return 0;
    return (int) ms;
}

std::optional<int> barAt (double ppq, int numerator, int denominator)
{
    if (numerator <= 0 || denominator <= 0)
        return std::nullopt;

    const double barLength = numerator * 4.0 / denominator;
    // The small addition absorbs rounding just short of a bar line: in 6/8 a bar is 3 quarters,
    // and 2.9999999 counts as bar 2.
    const double bar = std::floor (ppq / barLength + 0.000001) + 1.0;

    if (! std::isfinite (bar) || bar < (double) std::numeric_limits<int32_t>::min()
        || bar > (double) std::numeric_limits<int32_t>::max())
        return std::nullopt;

    return (int) bar;
}

juce::String skipNoticeText (int bar)
{
    return "The beat skipped at bar " + juce::String (bar) + juce::String::fromUTF8 (" \xc2\xb7 replaying the bar before");
}
} // namespace yb
