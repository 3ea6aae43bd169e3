#pragma once
// The audio callback's beat: a pending replay from the history first, then the
// live queue. Audio thread only.

#include "base/Realtime.h"
#include "beat/BeatHistory.h"
#include "beat/PlaybackQueue.h"

namespace yb
{
// Most output channels the beat is written to.
constexpr int maxBeatChannels = 16;

// Writes numSamples of beat into the outputs (which the caller has cleared)
// and reports every live and replayed run to onRun, with offsets in this block.
void playBeat (PlaybackQueue& queue, BeatHistory& history, float* const* outputs, int numChannels,
               int numSamples, PlaybackQueue::OnRun onRun) YB_NONBLOCKING;
} // namespace yb
