/*
 * Keeps a block's clicks sorted by offset and renders them in one pass as a single decaying sine,
 * so a new click cuts off the one before. The phase persists between blocks, which lets a click
 * ring on. Each block calls beginBlock, then schedule, then render.
 */
#include "audio/Clicks.h"

#include <cmath>

namespace yb
{
void Clicks::schedule (int offset, bool accent)
{
    if (isFull())
        return;

    // Insertion after every click at the same or an earlier offset, so that
    // of clicks starting together the one scheduled last wins.
    int i = clickCount++;
    // Scheduling 10 after 10 and 50 moves 50 up and puts the new click second.
    for (; i > 0 && clicks[(size_t) (i - 1)].offset > offset; --i)
        clicks[(size_t) i] = clicks[(size_t) (i - 1)];
    clicks[(size_t) i] = { offset, accent };
}

void Clicks::render (float* const* outputs, int numOutputs, int numSamples, float level, double sampleRate)
{
    const int clickLength = length (sampleRate);
    int next = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        for (; next < clickCount && clicks[(size_t) next].offset <= i; ++next)
        {
            clickPhase = 0;
            clickAccent = clicks[(size_t) next].accent;
        }
        // Nothing is sounding or still to start, so the rest of the block needs no work.
        if (next == clickCount && clickPhase >= clickLength)
            return;
        if (clickPhase >= clickLength)
            continue;

        const double p = clickPhase;
        // Squared below: halfway through the click the level is down to a quarter.
        const double fade = 1.0 - p / clickLength;
        const double a = clickAccent ? accentGain : plainGain;
        const double omega = clickAccent ? accentOmega : plainOmega;
        const auto value = (float) (a * level * fade * fade * std::sin (omega * p / sampleRate));
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                outputs[c][i] += value;
        ++clickPhase;
    }
}
} // namespace yb
