#pragma once
// The audio callback's beat: a pending replay from the history first, then the
// live queue. Threads: the audio thread only, as the queue's one consumer and
// the history's one user.

#include "base/Realtime.h"
#include "beat/BeatHistory.h"
#include "beat/PlaybackQueue.h"

namespace yb
{
// Most output channels the beat is written to.
constexpr int maxBeatChannels = 16;

// Audio thread: writes numSamples of beat into the outputs (which the caller
// has cleared) and reports every live and replayed run to onRun, with offsets
// in this block. Takes no lock; touches the queue's consumer side, its
// audio-thread members, and the history.
void playBeat (PlaybackQueue& queue, BeatHistory& history, float* const* outputs, int numChannels,
               int numSamples, PlaybackQueue::OnRun onRun) YB_NONBLOCKING;
} // namespace yb
