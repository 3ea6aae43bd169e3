#pragma once
// Beat boundaries in a stretch of musical time. Any thread; no state.

#include <cmath>
#include <cstdint>

namespace yb
{
// Calls onBeat (boundaryPpq, accent) for every beat boundary k × (4 / denominator)
// with ppqStart <= boundary < ppqEnd (both with a 1e-9 allowance, so a boundary
// that lands on ppqStart through rounding counts and one on ppqEnd does not).
// accent marks the first beat of a bar. onBeat returns false to stop early.
template <typename OnBeat>
void forEachBeat (double ppqStart, double ppqEnd, int numerator, int denominator, OnBeat&& onBeat)
{
    if (denominator <= 0)
        return;

    const double beatLength = 4.0 / denominator;
    const int64_t beatsPerBar = numerator > 1 ? numerator : 1;
    for (auto k = (int64_t) std::ceil (ppqStart / beatLength - 1e-9); (double) k * beatLength < ppqEnd - 1e-9; ++k)
        if (! onBeat ((double) k * beatLength, k % beatsPerBar == 0))
            return;
}
} // namespace yb
