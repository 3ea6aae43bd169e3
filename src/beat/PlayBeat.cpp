#include "beat/PlayBeat.h"

#include <algorithm>

namespace yb
{
namespace
{
// Records each live run in the history and passes it on, shifted to its place
// in the whole block.
struct LiveRuns
{
    BeatHistory& history;
    float* const* outputs;
    int numChannels;
    int shift;
    PlaybackQueue::OnRun onRun;

    void operator() (const PlaybackQueue::Run& run) YB_NONBLOCKING
    {
        history.add (outputs, numChannels, run.offset, run.count, run.position, run.segment);
        auto shifted = run;
        shifted.offset += shift;
        onRun (shifted);
    }
};

// After a dry-out, decides once the cushion is full again whether to replay
// the bar before. False while that decision is still to come: the live queue
// must then stay silent too, or it could reach its threshold between the two
// checks and resume without the replay.
bool decideReplay (PlaybackQueue& queue, BeatHistory& history) YB_NONBLOCKING
{
    if (queue.playing.load() || ! queue.waiting.load() || queue.replayDecided)
        return true;

    queue.classify();

    if (! queue.reachedThreshold())
        return false;

    if (queue.continues.load())
    {
        queue.replayDecided = true;

        if (history.filled > 0)
            history.startReplay();
    }

    return true;
}
} // namespace

void playBeat (PlaybackQueue& queue, BeatHistory& history, float* const* outputs, int numChannels,
               int numSamples, PlaybackQueue::OnRun onRun)
{
    numChannels = std::clamp (numChannels, 0, maxBeatChannels);

    // A flush silences a replay as well as the queue.
    if (queue.flushRequested.load())
    {
        history.replaying = false;
        queue.pull (outputs, numChannels, numSamples, false, {});
        return;
    }

    if (! decideReplay (queue, history))
        return;

    const auto replayed = history.play (outputs, numChannels, numSamples, onRun);
    if (replayed >= numSamples)
        return;

    float* rest[maxBeatChannels] {};
    for (int ch = 0; ch < numChannels; ++ch)
        rest[ch] = outputs[ch] != nullptr ? outputs[ch] + replayed : nullptr;

    LiveRuns live { history, rest, numChannels, replayed, onRun };
    queue.pull (rest, numChannels, numSamples - replayed, false, PlaybackQueue::OnRun (live));
}
} // namespace yb
