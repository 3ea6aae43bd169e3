// What the beat path does with a decoded piece before and after the playback
// queue: the conversion to the device rate, and the list of played pieces the
// timer reads the beat's tempo from.

#include <gtest/gtest.h>

#include "beat/BeatPath.h"
#include "protocol/PieceMessages.h"

namespace
{
struct Path
{
    explicit Path (double rate) : deviceRate (rate) {}

    yb::PlaybackQueue queue;
    std::atomic<double> deviceRate;
    yb::BeatUdpReceiver receiver;
    yb::BeatPath path { queue, deviceRate, receiver };
};

yb::Piece silence (int64_t start, int samples, double rate, double bpm)
{
    yb::Piece piece;
    piece.startSample = start;
    piece.sampleRate = rate;
    piece.bpm = bpm;
    piece.ppq = (double) start * bpm / (rate * 60.0);
    piece.audio.setSize (2, samples);
    piece.audio.clear();
    return piece;
}
} // namespace

TEST (BeatPathQueueing, OnlyPiecesTheQueueTookCountAsPlayed)
{
    Path p (48000.0);
    const int samples = 48000;

    // Fills the ring at 100 bpm until it refuses a piece.
    int64_t position = 0;
    while (p.queue.overflows.load() == 0)
    {
        ASSERT_LT (position, (int64_t) yb::PlaybackQueue::audioCapacity * 2);
        p.path.addPiece (yb::serializeFlac (silence (position, samples, 48000.0, 100.0)), false);
        position += samples;
    }

    // A piece at a new tempo that finds no room is not heard: the tempo shown stays.
    p.path.addPiece (yb::serializeFlac (silence (position, samples, 48000.0, 140.0)), false);
    ASSERT_EQ (p.queue.overflows.load(), 2);
    p.path.notePlayed();
    EXPECT_EQ (p.path.tempo().bpm, 100.0);
}

TEST (BeatPathQueueing, APieceTheDeviceRateWouldStretchPastTheRingIsRefusedBeforeItIsConverted)
{
    // From 8 kHz to a 384 kHz device every sample becomes 48.
    struct Case
    {
        int samples;
        bool queued;
    };
    const Case cases[] = { { 20000, true }, { 30000, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.samples);
        Path p (384000.0);
        p.path.addPiece (yb::serializeFlac (silence (0, c.samples, 8000.0, 140.0)), false);
        EXPECT_EQ (p.queue.queuedSamples(), c.queued ? 48 * c.samples : 0);
        EXPECT_EQ (p.queue.overflows.load(), 0) << "a refused piece is never made, so never offered";
        p.path.notePlayed();
        EXPECT_EQ (p.path.tempo().bpm, c.queued ? 140.0 : 120.0);
    }
}
