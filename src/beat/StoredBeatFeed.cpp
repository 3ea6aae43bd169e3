#include "beat/StoredBeatFeed.h"

namespace yb
{
void StoredBeatFeed::start (StoredBeat::Cursor from)
{
    cursor = from;
    clockOffsetMs.reset();
    feeding = true;
}

void StoredBeatFeed::feed (const StoredBeat& beat, PlaybackQueue& queue, double deviceRate, double nowMs)
{
    // Pushed while a flush is pending, pieces would go with the flush.
    if (! feeding || queue.flushRequested.load() || ! (deviceRate > 0.0))
        return;

    const auto& pieces = beat.pieces();

    while ((double) queue.queuedSamples() < secondsAhead * deviceRate)
    {
        if (cursor.index < 0 || cursor.index >= (int64_t) pieces.size())
        {
            queue.pushEndMarker();
            feeding = false;
            return;
        }

        const auto rate = pieces[(size_t) cursor.index].sampleRate;
        const auto before = cursor;
        const auto piece = beat.next (cursor, (int) (pieceSeconds * rate));
        const auto played = resampler.process (*piece, deviceRate);

        if (! played.has_value())
            continue;

        // Arrival times that follow the media clock exactly keep the queue's
        // lateness at zero and its cushion at the smallest.
        const auto mediaMs = (double) played->startSample * 1000.0 / played->sampleRate;
        if (! clockOffsetMs.has_value())
            clockOffsetMs = nowMs - mediaMs;

        if (! queue.push (*played, mediaMs + *clockOffsetMs))
        {
            cursor = before; // no room: the piece waits for the next tick
            return;
        }
    }
}
} // namespace yb
