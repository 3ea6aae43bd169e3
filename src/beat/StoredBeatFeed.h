#pragma once
// Plays a stored beat into the playback queue the way a live beat arrives:
// pieces of 20 ms at the device's rate, stamped with arrival times that follow
// the beat's own clock, kept one second ahead of the audio thread. From the
// engine's side a stored beat is then a live one, with count-in, metronome and
// capture. Message thread; the queue is written only under the beat path's
// lock, like every other write into it.

#include "beat/PlaybackQueue.h"
#include "beat/Resampler.h"
#include "beat/StoredBeat.h"

#include <optional>

namespace yb
{
class StoredBeatFeed
{
public:
    static constexpr double secondsAhead = 1.0;
    static constexpr double pieceSeconds = 0.02;

    // Playback starts at the cursor: the next feed begins a fresh run.
    void start (StoredBeat::Cursor from);
    void stop() { feeding = false; }

    // Tops the queue up to secondsAhead of audio at deviceRate; at the end of
    // the run the cursor is in, queues the beat's end and stops feeding.
    // Does nothing while not feeding or while a flush of the queue is still
    // pending. Under the beat lock.
    void feed (const StoredBeat& beat, PlaybackQueue& queue, double deviceRate, double nowMs);

    StoredBeat::Cursor cursor;
    bool feeding = false;
    // Arrival time minus the beat's media time, fixed by the first piece of a
    // run; empty until then. (A difference of clocks may be negative: a
    // machine up for ten minutes resuming half an hour into a beat.)
    std::optional<double> clockOffsetMs;

private:
    Resampler resampler;
};
} // namespace yb
