#pragma once
// Finding the round trip of the artist's audio set-up in the recording of a
// timing test: beeps went out at the start of every period, and the
// microphone heard their echoes (click test) or the artist's claps (clap-along)
// some samples later. Pure functions of the recording; any thread.

#include <optional>

namespace yb
{
// The onset of the one distinct event in samples[first, end): the first sample
// from `first` on whose size is at least half the window's peak, as an index
// into the whole recording. -1 when the window is too quiet (peak below 0.01)
// or holds nothing that stands out from its background (peak below 8 x the
// median size), and for an empty window.
int onsetIn (const float* samples, int first, int end);

// Click test: beep k started at sample k x period and is looked for in the
// period that follows it. Gives the median delay when more than half of the
// beeps were heard and more than half of them lie within `tolerance` samples
// of it; nothing when the echoes are too few or disagree.
std::optional<int> measureLatency (const float* samples, int length, int period, int clicks, int tolerance);

// Clap-along: as measureLatency for beeps skip ... clicks - 1 only (the first
// ones are for finding the beat), each looked for from a quarter period
// before it, so that an early clap counts (with a negative delay). A window
// that would start before the recording is skipped.
std::optional<int> measureClaps (const float* samples, int length, int period, int clicks, int skip,
                                 int tolerance);

// What a finished test stores, in samples at sampleRate: the click test's
// delay, or the clap-along's delay plus the 20 ms by which people clap ahead
// of a steady click (never below 0). Nothing when the test failed.
std::optional<int> roundTripOfTest (const float* samples, int length, int period, bool claps, double sampleRate);
} // namespace yb
