/*
 * Checks which beats are reported for a stretch of quarter-note positions, and which carry the
 * accent. beatsIn gathers what the visitor is handed, so a table of cases can compare whole lists;
 * a second test covers leaving early.
 */
#include <gtest/gtest.h>

#include "audio/ForEachBeat.h"

#include <utility>
#include <vector>

namespace
{
using Beats = std::vector<std::pair<double, bool>>;

// The visitor returns true each time, so the walk goes on to the end of the stretch.
Beats beatsIn (double from, double to, int numerator, int denominator)
{
    Beats out;
    yb::forEachBeat (from, to, numerator, denominator, [&] (double ppq, bool accent) {
        out.emplace_back (ppq, accent);
        return true;
    });
    return out;
}
} // namespace

TEST (ForEachBeat, VisitsTheBoundariesInAHalfOpenStretch)
{
    struct Case
    {
        const char* name;
        double from, to;
        int numerator, denominator;
        Beats expected;
    };
    // Positions are in quarter notes, so in 6/8 a beat lasts 4/8 = 0.5 and the accent falls at
    // multiples of 3.0. Both edges forgive 1e-12.
    const Case cases[] = {
        { "4/4 bar", 0.0, 4.0, 4, 4, { { 0.0, true }, { 1.0, false }, { 2.0, false }, { 3.0, false } } },
        { "start just past rounding still counts", 1.0 - 1e-12, 1.5, 4, 4, { { 1.0, false } } },
        { "end on a boundary excludes it", 3.5, 4.0 + 1e-12, 4, 4, {} },
        { "6/8: eighth-note beats, accent every six", 2.5, 3.6, 6, 8, { { 2.5, false }, { 3.0, true }, { 3.5, false } } },
        { "1/4 accents every beat", 0.5, 2.5, 1, 4, { { 1.0, true }, { 2.0, true } } },
        { "numerator 0 counts as 1", 0.0, 1.5, 0, 4, { { 0.0, true }, { 1.0, true } } },
        { "second bar's downbeat", 7.9, 8.1, 4, 4, { { 8.0, true } } },
        { "empty stretch", 2.0, 2.0, 4, 4, {} },
        { "denominator 0 is refused", 0.0, 4.0, 4, 0, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (beatsIn (c.from, c.to, c.numerator, c.denominator), c.expected);
    }
}

TEST (ForEachBeat, StopsWhenTheVisitorSaysSo)
{
    int visited = 0;
    yb::forEachBeat (0.0, 100.0, 4, 4, [&] (double, bool) { return ++visited < 3; });
    EXPECT_EQ (visited, 3);
}
