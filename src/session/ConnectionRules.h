#pragma once
// The small rules the connection report and the skip notice are built by:
// pure functions of the playback queue's figures. Any thread.

#include <juce_core/juce_core.h>

#include <optional>

namespace yb
{
// The report's delay: the cushion in force + 20 ms, in whole milliseconds,
// halves away from zero; 0 for a cushion that is not a number.
int reportDelayMs (double cushionSeconds);

// The bar (counted from 1) that holds the quarter-note position ppq in the
// given time signature. Nothing when the position is not finite or the bar
// would not fit an int32, as a producer's wild position could make it.
std::optional<int> barAt (double ppq, int numerator, int denominator);

// "The beat skipped at bar 17 · replaying the bar before".
juce::String skipNoticeText (int bar);
} // namespace yb
