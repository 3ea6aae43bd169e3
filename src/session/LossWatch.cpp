#include "session/LossWatch.h"

#include <cstddef>
#include <cstdint>

namespace
{
// The growth of a running total since the last look. The receiver's atomic
// counters wrap rather than overflow, so the difference is taken the same way.
int growth (int total, int before)
{
    return (int) ((uint32_t) total - (uint32_t) before);
}
} // namespace

namespace yb
{
LossWatch LossWatch::from (int received, int lost)
{
    LossWatch watch;
    watch.lastReceived = received;
    watch.lastLost = lost;
    return watch;
}

LossWatch::Ask LossWatch::second (int received, int lost)
{
    window[(size_t) (count % windowSeconds)] = { growth (received, lastReceived), growth (lost, lastLost) };
    ++count;
    lastReceived = received;
    lastLost = lost;

    long long receivedInWindow = 0, lostInWindow = 0;
    for (const auto& increment : window)
    {
        receivedInWindow += increment.received;
        lostInWindow += increment.lost;
    }

    const int s = sinceChange++;

    if (receivedInWindow < leastReceived)
        return Ask::nothing;

    const double loss = (double) lostInWindow / (double) receivedInWindow;
    goodSeconds = loss > cleanAtMost ? 0 : goodSeconds + 1;

    if (loss > lowerAbove && s >= secondsBetweenLowers)
        return Ask::lower;

    if (level >= 1 && goodSeconds >= cleanSecondsToRaise && s >= secondsBetweenRaises)
        return Ask::higher;

    return Ask::nothing;
}

void LossWatch::asked (Ask ask)
{
    if (ask == Ask::nothing)
        return;

    sinceChange = 0;
    goodSeconds = 0;
    level += ask == Ask::lower ? 1 : -1;
}
} // namespace yb
