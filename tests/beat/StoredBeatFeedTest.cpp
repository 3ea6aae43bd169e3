// The stored beat's feed into a real playback queue, pulled as the audio
// thread pulls it: a second ahead, on the beat's own clock, from the start
// position to the end of its run, and at the device's rate.

#include "beat/StoredBeatFeed.h"
#include "beat/BeatSignal.h"

#include <gtest/gtest.h>

namespace
{
using yb::StoredBeat;
using yb::test::signalAt;
using yb::test::signalPiece;

// One-second pieces at 48 kHz from the given starts (each a second long).
StoredBeat beatOf (std::vector<int64_t> starts, int lastLength = 48000)
{
    // Only the last piece takes lastLength. Starts that do not follow on from each other leave a
    // gap in the beat. The result of fromPieces is used unchecked, so the starts must form a beat
    // it accepts.
    std::vector<yb::Piece> pieces;
    for (size_t i = 0; i < starts.size(); ++i)
        pieces.push_back (signalPiece (starts[i], i + 1 == starts.size() ? lastLength : 48000));
    return *StoredBeat::fromPieces (std::move (pieces));
}

// What the audio thread heard: the position of every sample and whether it
// was the one the stream holds there.
struct Heard
{
    // Silence adds no entry, so a list shorter than the number of samples pulled means the queue
    // was waiting or dry.
    std::vector<int64_t> positions;
    int wrongSamples = 0;
};

// Pulls whole blocks of 256, so the request is rounded up: 44100 samples take 173 blocks, or
// 44288. Pass checkSignal as false for converted audio, whose interpolated values differ from
// signalAt.
Heard pull (yb::PlaybackQueue& queue, int samples, bool checkSignal = true)
{
    Heard heard;
    yb::test::Outputs out (2, 256);

    for (int done = 0; done < samples; done += 256)
    {
        out.clear();
        yb::test::RunLog log;
        queue.pull (out.get(), 2, 256, false, yb::PlaybackQueue::OnRun (log));
        for (int r = 0; r < log.count; ++r)
        {
            const auto& run = log.runs[(size_t) r];
            for (int i = 0; i < run.count; ++i)
            {
                heard.positions.push_back (run.position + i);
                // run.offset is the place in the output block and run.position the place in the
                // stream; the two must not be mixed up.
                if (checkSignal && out.data[1][(size_t) (run.offset + i)] != signalAt (1, run.position + i))
                    ++heard.wrongSamples;
            }
        }
    }
    return heard;
}

// An empty list passes, so callers first assert that something was heard.
bool consecutive (const std::vector<int64_t>& positions)
{
    for (size_t i = 1; i < positions.size(); ++i)
        if (positions[i] != positions[i - 1] + 1)
            return false;
    return true;
}
} // namespace

TEST (StoredBeatFeed, KeepsASecondQueuedOnTheBeatsOwnClock)
{
    // Eight seconds of beat, started at 4 s. The loop pulls 64000 samples and keeps about a second
    // queued, reaching roughly position 304000 of 384000, so the end of the beat plays no part.
    const auto beat = beatOf ({ 0, 48000, 96000, 144000, 192000, 240000, 288000, 336000 });
    yb::PlaybackQueue queue;
    yb::StoredBeatFeed feed;
    feed.start (*beat.find (8.0));

    feed.feed (beat, queue, 48000.0, 1000.0);
    EXPECT_GE (queue.queuedSamples(), 48000);
    EXPECT_LT (queue.queuedSamples(), 48000 + 960) << "20 ms pieces, no more than a second ahead";
    EXPECT_EQ (queue.lastPieceSamples.load(), 960);

    // The ticks come late and unevenly; the arrival stamps still follow the
    // beat, so the queue never thinks it late and keeps its smallest cushion.
    std::vector<int64_t> heard;
    double now = 1000.0;
    // The delays add up to 1415 ms over the five ticks, far more than the queued second could hide
    // if arrival stamps came from the time of the tick.
    for (const double late : { 60.0, 400.0, 5.0, 900.0, 50.0 })
    {
        // 50 whole blocks, well below the second already queued, so the queue cannot run dry
        // between ticks.
        const auto part = pull (queue, 12800);
        EXPECT_EQ (part.wrongSamples, 0);
        heard.insert (heard.end(), part.positions.begin(), part.positions.end());
        now += 12800.0 / 48.0 + late;
        feed.feed (beat, queue, 48000.0, now);
        EXPECT_GE (queue.queuedSamples(), 48000);
    }

    ASSERT_FALSE (heard.empty());
    EXPECT_EQ (heard.front(), 192000) << "ppq 8 is the third bar's first sample";
    EXPECT_TRUE (consecutive (heard));
    EXPECT_EQ (queue.level.load(), 0);
    EXPECT_EQ (queue.underruns.load(), 0);
    EXPECT_EQ (queue.overflows.load(), 0);
    // Position 192000 is 4000 ms into the beat. The value still holds after the late ticks, which
    // shows that they did not move the clock.
    EXPECT_DOUBLE_EQ (*feed.clockOffsetMs, 1000.0 - 4000.0) << "set by the first piece, 4 s into the beat";
}

TEST (StoredBeatFeed, EndsTheBeatAtTheEndOfItsRun)
{
    struct Case
    {
        const char* name;
        StoredBeat beat;
        double from;
        int64_t lastHeard;
    };
    // From ppq 2.5 (sample 60000) 12000 samples remain, and from ppq 3 (sample 72000) 24000. Both
    // are under the second that is fed ahead, so a single feed reaches the end of the run.
    const Case cases[] = {
        { "the end of the beat", beatOf ({ 0, 48000 }, 24000), 2.5, 72000 - 1 },
        { "a gap after the run", beatOf ({ 0, 48000, 480000 }), 3.0, 96000 - 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        yb::PlaybackQueue queue;
        yb::StoredBeatFeed feed;
        feed.start (*c.beat.find (c.from));

        feed.feed (c.beat, queue, 48000.0, 0.0);
        // Feeding stops as soon as the last piece is queued, before any of it has been heard.
        EXPECT_FALSE (feed.feeding);
        EXPECT_TRUE (queue.ended.load());

        // Far more than was queued, so that the queue plays out and playing goes false.
        const auto heard = pull (queue, 200000);
        EXPECT_EQ (heard.wrongSamples, 0);
        ASSERT_FALSE (heard.positions.empty());
        // At 48 kHz and 120 bpm a quarter note is 24000 samples.
        EXPECT_EQ (heard.positions.front(), (int64_t) (c.from * 24000.0));
        EXPECT_EQ (heard.positions.back(), c.lastHeard) << "what was queued before the end plays out";
        EXPECT_TRUE (consecutive (heard.positions));
        EXPECT_FALSE (queue.playing.load());
    }
}

TEST (StoredBeatFeed, WaitsForAFlushAndFeedsOnlyWhilePlaying)
{
    const auto beat = beatOf ({ 0, 48000, 96000 });
    yb::PlaybackQueue queue;
    yb::StoredBeatFeed feed;

    feed.feed (beat, queue, 48000.0, 0.0);
    EXPECT_EQ (queue.queuedSamples(), 0) << "not started";

    feed.start ({ 0, 0 });
    // The request stays pending until a pull carries it out, so the feed right after it must hold
    // back.
    queue.requestFlush();
    feed.feed (beat, queue, 48000.0, 0.0);
    EXPECT_EQ (queue.queuedSamples(), 0) << "pieces pushed now would go with the flush";
    EXPECT_TRUE (feed.feeding);
    EXPECT_EQ (feed.cursor, (StoredBeat::Cursor { 0, 0 })) << "and nothing of the beat was used up";

    pull (queue, 256); // the audio thread carries the flush out
    feed.feed (beat, queue, 48000.0, 0.0);
    EXPECT_GE (queue.queuedSamples(), 48000);

    // Stopping keeps what is already queued: the count is the same after one more feed, neither
    // flushed nor topped up.
    feed.stop();
    const auto queued = queue.queuedSamples();
    feed.feed (beat, queue, 48000.0, 0.0);
    EXPECT_EQ (queue.queuedSamples(), queued);
}

TEST (StoredBeatFeed, ConvertsToTheDevicesRate)
{
    const auto beat = beatOf ({ 0, 48000, 96000, 144000 });
    yb::PlaybackQueue queue;
    yb::StoredBeatFeed feed;
    feed.start (*beat.find (2.0));

    feed.feed (beat, queue, 44100.0, 0.0);
    // The second fed ahead is measured in device samples, here 44100 instead of 48000.
    EXPECT_GE (queue.queuedSamples(), 44100);
    EXPECT_EQ (queue.pieceSampleRate.load(), 44100.0);

    const auto heard = pull (queue, 44100, false);
    ASSERT_FALSE (heard.positions.empty());
    EXPECT_EQ (heard.positions.front(), 44100) << "2 quarter notes, a second, in the device's samples";
    // Converted pieces must join without a gap in device positions, although each source piece is
    // cut at 48 kHz.
    EXPECT_TRUE (consecutive (heard.positions));
}
