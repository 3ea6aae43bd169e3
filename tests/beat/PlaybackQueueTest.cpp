#include "beat/PlayBeat.h"
#include "beat/BeatSignal.h"

#include <gtest/gtest.h>

namespace yb
{
namespace
{
constexpr double rate = 48000.0;

double mediaMs (int64_t position) { return (double) position * 1000.0 / rate; }

// A queue and its history as the audio callback drives them.
struct Player
{
    explicit Player (int outputs = 2) : out (outputs, 512) { history.prepare (rate); }

    void pushStream (int64_t from, int64_t to, int pieceSize = 480)
    {
        for (auto at = from; at < to; at += pieceSize)
            ASSERT_TRUE (queue.push (test::signalPiece (at, (int) std::min<int64_t> (pieceSize, to - at)), mediaMs (at)));
    }

    // One audio block through playBeat; every sample is checked against the
    // stream. Returns the samples played.
    int playBlock()
    {
        out.clear();
        test::RunLog log;
        playBeat (queue, history, out.get(), out.channels(), out.samples(), PlaybackQueue::OnRun (log));
        EXPECT_EQ (test::wrongSample (log, out), "");
        test::addSpans (heard, log, silenceBefore);

        int played = 0;
        for (int r = 0; r < log.count; ++r)
            played += log.runs[(size_t) r].count;
        silenceBefore = played < out.samples();
        return played;
    }

    void playUntilDry()
    {
        while (playBlock() == out.samples())
        {
        }
    }

    void playWhilePlaying (int blocks)
    {
        for (int i = 0; i < blocks; ++i)
            ASSERT_EQ (playBlock(), out.samples());
    }

    PlaybackQueue queue;
    BeatHistory history;
    test::Outputs out;
    std::vector<test::Span> heard;
    bool silenceBefore = false;
};
} // namespace

TEST (PlaybackQueue, StartsOnceOnePieceAndTheCushionAreQueued)
{
    Player p;
    p.queue.pushEndMarker();
    EXPECT_EQ (p.playBlock(), 0); // nothing pushed yet: never starts
    EXPECT_FALSE (p.queue.startingSegment().has_value());

    // Level 0, smallestCushion 0.25 s at 48 kHz, pieces of 960: 960 + 12000.
    for (int k = 1; k <= 14; ++k)
    {
        p.pushStream ((k - 1) * 960, k * 960, 960);
        const auto start = p.queue.startingSegment();
        EXPECT_EQ (start.has_value(), k * 960 >= 12960) << k << " pieces";
        if (start)
        {
            EXPECT_EQ (start->start, 0); // the marker in front is skipped, not removed
            EXPECT_EQ (start->numSamples, 960);
        }
    }

    p.queue.pushEndMarker();
    EXPECT_EQ (p.queue.queuedSamples(), 14 * 960);
    EXPECT_EQ (p.playBlock(), 512);
    EXPECT_TRUE (p.queue.playing.load());
    EXPECT_FALSE (p.queue.startingSegment().has_value()); // only before playing
    EXPECT_EQ (p.heard, (std::vector<test::Span> { { false, 0, 512 } }));
}

TEST (PlaybackQueue, LatenessRaisesTheLevelAndOnlyRaisesIt)
{
    struct Case
    {
        const char* what;
        double lateSeconds;
        int64_t latePieceAt; // where the late piece lies in the stream
        int reset;           // 0 none, 1 flush, 2 end marker before the late piece
        int expectedLevel;
    };
    const Case cases[] = {
        { "on time within the smallest cushion", 0.1, 960, 0, 0 },
        { "0.3 s late", 0.3, 960, 0, 1 },
        { "0.6 s late", 0.6, 960, 0, 2 },
        { "1.2 s late", 1.2, 960, 0, 3 },
        { "2 s late", 2.0, 960, 0, 4 },
        { "late after a jump", 0.6, 96000, 0, 0 },
        { "late after a flush", 0.6, 960, 1, 0 },
        { "late after an end marker", 0.6, 960, 2, 0 },
    };

    for (const auto& c : cases)
    {
        PlaybackQueue q;
        q.push (test::signalPiece (0, 960), mediaMs (0));
        if (c.reset == 1)
            q.requestFlush();
        if (c.reset == 2)
            q.pushEndMarker();
        if (c.reset == 1)
        {
            test::Outputs block (2, 64);
            q.pull (block.get(), 2, 64, false, {}); // the audio thread carries the flush out
        }

        q.push (test::signalPiece (c.latePieceAt, 960), mediaMs (c.latePieceAt) + c.lateSeconds * 1000.0);
        EXPECT_EQ (q.level.load(), c.expectedLevel) << c.what;

        // Pieces on time again never lower it.
        q.push (test::signalPiece (c.latePieceAt + 960, 960), mediaMs (c.latePieceAt + 960));
        EXPECT_EQ (q.level.load(), c.expectedLevel) << c.what;
    }
}

// The view and the take outbox both hold back while the beat is about to resume.
TEST (PlaybackQueue, AboutToResumeAfterACutOutOrBeforeTheJudgementOfAnEndedBeat)
{
    struct Case
    {
        const char* what;
        bool playing, waiting, classified, continues, ended;
        bool expected;
    };
    const Case cases[] = {
        { "playing", true, true, true, true, true, false },
        { "stopped without running dry", false, false, true, true, true, false },
        { "judged: a cut-out that carries on", false, true, true, true, false, true },
        { "judged: no cut-out, even after the end", false, true, true, false, true, false },
        { "not judged yet, the end announced", false, true, false, false, true, true },
        { "not judged yet, no end (an old verdict does not count)", false, true, false, true, false, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (aboutToResume (c.playing, c.waiting, c.classified, c.continues, c.ended), c.expected) << c.what;
}

TEST (PlaybackQueue, ACutOutReplaysTheBarBeforeThenPlaysOnLiveFromTheStopPoint)
{
    // At 120 bpm in 4/4 at 48 kHz a bar is 96000 samples (4 ppq). A cut-out
    // raises the level to one above the level at the dry-out (3 at most before).
    struct Case
    {
        const char* what;
        int64_t streamStart;
        int64_t stop;
        int64_t replayFrom;
        int levelAtDry;
        int levelAfter;
    };
    const Case cases[] = {
        { "inside a bar (ppq 10.5): from the start of the bar before (ppq 4)", 0, 252000, 96000, 0, 1 },
        { "right on a bar line (ppq 12): the whole bar before", 0, 288000, 192000, 3, 4 },
        { "the history holds less than that: from its oldest sample", 200000, 252000, 200000, 1, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Player player;
        auto& queue = player.queue;
        const auto& heard = player.heard;
        queue.level = c.levelAtDry;

        player.pushStream (c.streamStart, c.stop);
        player.playUntilDry();
        EXPECT_EQ (queue.underruns.load(), 1);
        EXPECT_TRUE (queue.waiting.load());
        EXPECT_FALSE (queue.aboutToResume()); // nothing queued to judge, no end announced

        // The producer played on: the next piece continues at the stop point.
        player.pushStream (c.stop, c.stop + 9600);
        EXPECT_EQ (player.playBlock(), 0); // still refilling, now with the larger cushion
        EXPECT_TRUE (queue.aboutToResume());
        EXPECT_EQ (queue.cutOuts.load(), 1);
        EXPECT_EQ (queue.level.load(), c.levelAfter);
        EXPECT_DOUBLE_EQ (queue.lastCutOutPpq.load(), (double) c.stop / 24000.0);
        EXPECT_FALSE (player.history.replaying.load());

        player.pushStream (c.stop + 9600, c.stop + 200000);

        // What the engine sees for its count-in: the resume, at the stop point.
        const auto starting = queue.startingSegment();
        ASSERT_TRUE (starting.has_value());
        EXPECT_EQ (starting->start, c.stop);

        while (player.playBlock() == player.out.samples() && heard.back().end < c.stop + 30000)
        {
        }

        ASSERT_EQ (heard.size(), 3u);
        EXPECT_EQ (heard[0], (test::Span { false, c.streamStart, c.stop }));
        EXPECT_EQ (heard[1], (test::Span { true, c.replayFrom, c.stop }));
        EXPECT_EQ (heard[2].replayed, false);
        EXPECT_EQ (heard[2].start, c.stop);
        EXPECT_FALSE (queue.aboutToResume()); // resumed
        EXPECT_EQ (queue.underruns.load(), 1);
        EXPECT_EQ (queue.cutOutsAtMost.load(), 0);
    }
}

TEST (PlaybackQueue, TheRestOfAnEndedBeatPlaysOutBelowTheCushion)
{
    Player p;
    p.pushStream (0, 48000);
    p.playUntilDry();

    // A late resume that ends with a stop marker before the cushion is full:
    // nothing more will come, so what is queued plays out (replay first).
    p.pushStream (48000, 50000);
    EXPECT_EQ (p.playBlock(), 0);
    p.queue.pushEndMarker();
    while (p.playBlock() > 0)
    {
    }
    ASSERT_FALSE (p.heard.empty());
    EXPECT_EQ (p.heard.back(), (test::Span { false, 48000, 50000 }));
    EXPECT_EQ (p.queue.underruns.load(), 2);

    // The marker now in front belongs to the end already played: a new start
    // waits for the whole cushion again (0.5 s at level 1, raised by the cut-out).
    p.pushStream (200000, 200000 + 12000);
    EXPECT_EQ (p.playBlock(), 0);
    p.pushStream (200000 + 12000, 200000 + 24480);
    EXPECT_EQ (p.playBlock(), 512);
}

TEST (PlaybackQueue, AResumeWaitsUntilItsFirstSegmentHasBeenJudged)
{
    // The audio thread looks for the first segment after a dry-out just before
    // the producer queues it, with a whole cushion behind it, and checks the
    // threshold only then. Resuming on that unjudged segment would play on
    // with no cut-out counted and no replay.
    Player p;
    p.pushStream (0, 252000);
    p.playUntilDry();
    p.queue.classify(); // nothing queued yet: nothing judged
    p.pushStream (252000, 252000 + 48000);

    EXPECT_FALSE (p.queue.classified.load());
    EXPECT_FALSE (p.queue.reachedThreshold());

    // The next look judges it: a cut-out, the bar before, then live from the stop point.
    for (int block = 0; block < 1000 && p.heard.size() < 3; ++block)
        p.playBlock();

    EXPECT_EQ (p.queue.cutOuts.load(), 1);
    ASSERT_EQ (p.heard.size(), 3u);
    EXPECT_EQ (p.heard[0], (test::Span { false, 0, 252000 }));
    EXPECT_EQ (p.heard[1], (test::Span { true, 96000, 252000 }));
    EXPECT_EQ (p.heard[2].replayed, false);
    EXPECT_EQ (p.heard[2].start, 252000);
}

TEST (PlaybackQueue, AResumeThatDoesNotContinueTheStopPointIsNoCutOut)
{
    struct Case
    {
        const char* what;
        bool markerFirst;
        int64_t resumeAt;
    };
    const Case cases[] = {
        { "the beat ended first", true, 252000 },
        { "the producer moved elsewhere", false, 500000 },
    };

    for (const auto& c : cases)
    {
        Player p;
        p.pushStream (0, 252000);
        p.playUntilDry();
        if (c.markerFirst)
            p.queue.pushEndMarker();
        EXPECT_EQ (p.queue.aboutToResume(), c.markerFirst) << c.what << ": before the judgement";
        p.pushStream (c.resumeAt, c.resumeAt + 24000);
        p.queue.classify();
        EXPECT_FALSE (p.queue.aboutToResume()) << c.what << ": judged no cut-out";

        while (p.playBlock() == 0 && p.queue.queuedSamples() > 0)
        {
        }

        EXPECT_EQ (p.queue.cutOuts.load(), 0) << c.what;
        EXPECT_EQ (p.queue.underruns.load(), 1) << c.what;
        EXPECT_EQ (p.queue.level.load(), 0) << c.what;
        ASSERT_EQ (p.heard.size(), 2u) << c.what;
        EXPECT_EQ (p.heard[1].replayed, false) << c.what; // no replay
        EXPECT_EQ (p.heard[1].start, c.resumeAt) << c.what;
    }
}

TEST (PlaybackQueue, ACutOutAtTheTopLevelIsCountedAsSuch)
{
    Player p;
    p.queue.level = 4;
    p.pushStream (0, 200000, 960);
    p.playUntilDry();
    p.pushStream (200000, 200000 + 200000, 960);

    p.playBlock();
    EXPECT_EQ (p.queue.cutOuts.load(), 1);
    EXPECT_EQ (p.queue.cutOutsAtMost.load(), 1);
    EXPECT_EQ (p.queue.level.load(), 4);
}

TEST (PlaybackQueue, AFlushSilencesTheNextBlockAndStartsAfresh)
{
    Player p;
    p.pushStream (0, 48000);
    p.playWhilePlaying (2);

    // A piece that comes while the flush is pending goes with the flush.
    p.queue.requestFlush();
    EXPECT_TRUE (p.queue.push (test::signalPiece (48000, 480), mediaMs (48000)));

    EXPECT_EQ (p.playBlock(), 0);
    EXPECT_EQ (p.queue.queuedSamples(), 0);
    EXPECT_FALSE (p.queue.playing.load());
    EXPECT_FALSE (p.queue.flushRequested.load());

    // From empty the whole cushion is needed again.
    p.pushStream (96000, 96000 + 12000);
    EXPECT_EQ (p.playBlock(), 0);
    p.pushStream (96000 + 12000, 96000 + 12480);
    EXPECT_EQ (p.playBlock(), 512);
    EXPECT_EQ (p.heard.back(), (test::Span { false, 96000, 96000 + 512 }));
    EXPECT_EQ (p.queue.underruns.load(), 0);
}

TEST (PlaybackQueue, AFlushAlsoStopsAReplay)
{
    Player p;
    p.pushStream (0, 252000);
    p.playUntilDry();
    p.pushStream (252000, 252000 + 48000);
    EXPECT_EQ (p.playBlock(), 512);
    ASSERT_TRUE (p.history.replaying.load());

    p.queue.requestFlush();

    EXPECT_EQ (p.playBlock(), 0);
    EXPECT_FALSE (p.history.replaying.load());
    EXPECT_EQ (p.queue.queuedSamples(), 0);
}

TEST (PlaybackQueue, MapsChannelsOntoTheOutputs)
{
    // Two-channel beat on four outputs: live on outputs 1 and 2 only, a
    // replayed bar left on output 1 and right on outputs 2 to 4 (checked
    // sample by sample in playBlock).
    Player p (4);
    p.pushStream (0, 120000);
    p.playUntilDry();
    p.pushStream (120000, 120000 + 48000);
    while (p.heard.size() < 3)
        ASSERT_GT (p.playBlock(), 0);
    EXPECT_TRUE (p.heard[1].replayed);

    // A mono piece is heard on both sides; one output gets the left side only.
    for (const int outputs : { 2, 1 })
    {
        PlaybackQueue q;
        q.smallestCushion = 0.0;
        q.push (test::signalPiece (0, 256, rate, 1), 0.0);
        test::Outputs block (outputs, 256);
        q.pull (block.get(), outputs, 256, false, {});
        for (int ch = 0; ch < outputs; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (block.data[(size_t) ch][(size_t) i], test::signalAt (0, i)) << outputs << " outputs";
    }
}

TEST (PlaybackQueue, PullAddsOntoTheOutputsWhenAsked)
{
    PlaybackQueue q;
    q.smallestCushion = 0.0;
    q.push (test::signalPiece (0, 100), 0.0);
    test::Outputs block (2, 100);
    for (auto& channel : block.data)
        std::fill (channel.begin(), channel.end(), 0.25f);

    q.pull (block.get(), 2, 100, true, {});

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (block.data[(size_t) ch][(size_t) i], test::signalAt (ch, i) + 0.25f);
}

TEST (PlaybackQueue, RefusesPiecesItHasNoRoomForAndWritesSilentOnesAsZeros)
{
    PlaybackQueue q;
    EXPECT_TRUE (q.push (test::signalPiece (0, 0), 0.0)); // an empty piece: nothing to do
    EXPECT_EQ (q.queuedSamples(), 0);

    for (int i = 0; i < PlaybackQueue::segmentCapacity; ++i)
        ASSERT_TRUE (q.push (test::signalPiece (i, 1), 0.0));
    EXPECT_FALSE (q.push (test::signalPiece (PlaybackQueue::segmentCapacity, 1), 0.0));
    EXPECT_EQ (q.overflows.load(), 1);

    PlaybackQueue r;
    EXPECT_FALSE (r.push (test::signalPiece (0, PlaybackQueue::audioCapacity + 1), 0.0));
    EXPECT_EQ (r.overflows.load(), 1);

    auto silent = test::signalPiece (0, 64);
    silent.audio.clear();
    silent.audio.getWritePointer (0)[0] = 1.0f; // marks it not clear…
    silent.audio.clear();                       // …and clear again: silent by flag and content
    PlaybackQueue s;
    s.smallestCushion = 0.0;
    ASSERT_TRUE (s.push (silent, 0.0));
    test::Outputs block (2, 64);
    std::fill (block.data[0].begin(), block.data[0].end(), 9.0f);
    s.pull (block.get(), 2, 64, false, {});
    EXPECT_EQ (block.data[0], std::vector<float> (64, 0.0f));
}

// Pieces with a tempo, time signature or rate no real beat has must not
// derail the audio thread.
TEST (PlaybackQueue, SurvivesPiecesWithImpossibleTiming)
{
    struct Case
    {
        const char* what;
        double bpm;
        int denominator;
        double sampleRate;
    };
    const Case cases[] = {
        { "tempo 0", 0.0, 4, rate },
        { "denominator 0", 120.0, 0, rate },
        { "rate 0", 120.0, 4, 0.0 },
        { "rate not a number", 120.0, 4, std::nan ("") },
    };

    for (const auto& c : cases)
    {
        Player p;
        p.queue.smallestCushion = 0.0;
        for (int64_t at = 0; at < 20000; at += 1000)
        {
            auto piece = test::signalPiece (at, 1000);
            piece.bpm = c.bpm;
            piece.denominator = c.denominator;
            piece.sampleRate = c.sampleRate;
            p.queue.push (piece, 0.0);
        }
        p.queue.level = 0;
        for (int i = 0; i < 30; ++i)
            p.playBlock();
        p.queue.push (test::signalPiece (20000, 20000), 0.0); // continues: a cut-out
        for (int i = 0; i < 100; ++i)
            p.playBlock();

        // Whatever was played came from the stream, in order.
        for (size_t s = 1; s < p.heard.size(); ++s)
            if (! p.heard[s].replayed)
                EXPECT_GE (p.heard[s].start, p.heard[s - 1].start) << c.what;
        EXPECT_LE (p.history.replayPosition, p.history.endPosition) << c.what;
    }
}
} // namespace yb
