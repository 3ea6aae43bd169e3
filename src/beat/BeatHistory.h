#pragma once
// The last 12 seconds of beat that were actually played, kept so that after a
// cut-out the bar before the stop point can be played again ("It replays the
// last bar, then carries on.").
// Threads: the audio thread alone, except prepare(), which runs when the
// device starts (never during a callback); `replaying` may be read anywhere.

#include "base/Realtime.h"
#include "beat/PlaybackQueue.h"

#include <array>
#include <atomic>
#include <vector>

namespace yb
{
class BeatHistory
{
public:
    static constexpr double seconds = 12.0;

    // Sizes the ring for the device rate (reallocating only when the size
    // changes) and forgets what it held.
    void prepare (double sampleRate);

    // Records a played run, taken from output channel 0 and (when there are
    // two or more) output channel 1.
    void add (const float* const* channels, int numChannels, int startIndex, int count,
              int64_t position, const PlaybackQueue::Segment& runSegment) YB_NONBLOCKING;

    // Sets up a replay from the start of the bar before the one in which the
    // sound stopped (as far back as the ring reaches) up to the stop point.
    void startReplay() YB_NONBLOCKING;

    // Writes the next replayed samples at the start of the block, reports
    // them to onRun as a replayed run, and returns how many it wrote.
    int play (float* const* outputs, int numChannels, int numSamples, PlaybackQueue::OnRun onRun) YB_NONBLOCKING;

    int length() const YB_NONBLOCKING { return (int) audio[0].size(); }

    // Audio thread only (sized and reset by prepare()).
    std::array<std::vector<float>, 2> audio;
    int writeIndex = 0;
    int filled = 0;
    int64_t endPosition = 0;
    int64_t replayPosition = 0;
    PlaybackQueue::Segment segment;

    // Written on the audio thread (and by prepare()) / read on the message
    // thread, where the view counts a replay as the beat playing.
    std::atomic<bool> replaying { false };
};
} // namespace yb
