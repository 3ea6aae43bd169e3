#pragma once
// The metronome click as the artist should hear it, written out for the
// tests from its definition: 30 ms of a 1760 Hz (accent, 0.8) or 1175 Hz
// (0.5) sine under a squared fade.

#include <cmath>

namespace yb::test
{
inline float clickSample (int p, bool accent, float level, double rate)
{
    const double length = (int) (0.03 * rate);
    if (p < 0 || p >= (int) length)
        return 0.0f;
    const double fade = 1.0 - p / length;
    return (float) ((accent ? 0.8 : 0.5) * level * fade * fade
                    * std::sin ((accent ? 2.0 * M_PI * 1760.0 : 2.0 * M_PI * 1175.0) * p / rate));
}
} // namespace yb::test
