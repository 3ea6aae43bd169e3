/*
 * Calls the engine's audio callback by hand, block by block, and compares the output, the captured
 * blocks and the engine's flags with values worked out for each sample. A test sets the engine's
 * switches on an EngineRig, queues pieces of beat or hands over a take, calls run, and then reads
 * heardLeft or drain. The callback runs on the test's own thread, so state can be read between
 * blocks without waiting. The microphone feeds a known ramp, which lets a captured sample be
 * matched to the moment it came in. The heap test calls the callback directly, because run itself
 * allocates.
 */
#include <gtest/gtest.h>

#include "audio/ClickReference.h"
#include "audio/Engine.h"
#include "support/AllocationCounter.h"
#include "support/FixedRateDevice.h"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

using yb::test::FixedRateDevice;

// Makes a constant stereo piece whose ppq follows from its start, as if the tempo had held since
// sample 0. At 120 bpm a quarter note is 24000 samples, so a start of 96000 gives ppq 4.0.
yb::Piece beatPiece (int64_t start, int numSamples, float value, double bpm = 120.0, int numerator = 4,
                     int denominator = 4)
{
    yb::Piece piece;
    piece.startSample = start;
    piece.ppq = (double) start * bpm / (rate * 60.0);
    piece.bpm = bpm;
    piece.numerator = numerator;
    piece.denominator = denominator;
    piece.sampleRate = rate;
    piece.audio.setSize (2, numSamples);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (piece.audio.getWritePointer (c), value, numSamples);
    return piece;
}

// Owns a copy of the block's first channel, so it stays valid after the drain callback has
// returned.
struct Captured
{
    yb::BlockInfo info;
    std::vector<float> audio;
};

// An engine on a 48 kHz device with one input and two outputs, run block by
// block from the test; the microphone plays a ramp of its own sample count.
struct EngineRig
{
    // The device lives only as long as this constructor, so it serves to announce the rate and
    // nothing may use it later. Metronome and count-in are switched off here so that a test hears
    // clicks only if it asks for them.
    EngineRig()
    {
        engine.voice = &voice;
        FixedRateDevice device (rate);
        engine.audioDeviceAboutToStart (&device);
        engine.metronome = false;
        engine.countIn = false;
    }

    // Queues one piece with a millisecond time that advances as fast as the audio does: a start of
    // 4800 is stamped 1100 ms. A failed push ends this helper but not the test that called it.
    void push (int64_t start, int numSamples, float value, double bpm = 120.0, int numerator = 4,
               int denominator = 4)
    {
        const auto piece = beatPiece (start, numSamples, value, bpm, numerator, denominator);
        ASSERT_TRUE (engine.queue.push (piece, 1000.0 + (double) start * 1000.0 / rate));
    }

    // Pieces of 4800 samples from `start` for `total` samples.
    void pushBeat (int64_t start, int total, float value, double bpm = 120.0, int numerator = 4,
                   int denominator = 4)
    {
        // The last piece is cut to fit, so a total of 26400 becomes five pieces of 4800 and one of
        // 2400.
        for (int done = 0; done < total; done += 4800)
            push (start + done, juce::jmin (4800, total - done), value, bpm, numerator, denominator);
    }

    // Plays numSamples through the callback and appends what was heard. The last block is
    // shortened to end exactly there: 84000 samples in blocks of 256 end with one of 32. Calls can
    // follow one another, since the microphone ramp and the recordings carry on from the previous
    // call.
    void run (int numSamples, int blockSize)
    {
        std::vector<float> input ((size_t) blockSize), left ((size_t) blockSize), right ((size_t) blockSize);
        for (int done = 0; done < numSamples; done += blockSize)
        {
            const int n = juce::jmin (blockSize, numSamples - done);
            // Must stay the same formula as micValue, which the tests use to predict captured
            // audio.
            for (int i = 0; i < n; ++i)
                input[(size_t) i] = (float) ((micSample + i) % 1000) / 1000.0f;
            const float* inputs[] = { input.data() };
            float* outputs[] = { left.data(), right.data() };
            engine.audioDeviceIOCallbackWithContext (withInput ? inputs : nullptr, withInput ? 1 : 0, outputs, 2, n,
                                                     {});
            micSample += n;
            heardLeft.insert (heardLeft.end(), left.begin(), left.begin() + n);
            heardRight.insert (heardRight.end(), right.begin(), right.begin() + n);
            // Read once the block is over, so a block in which the count-in ends is noted with the
            // state it ended in.
            countingInAfterBlock.push_back (engine.countingIn);
        }
    }

    // Takes the captured blocks out of the engine in order and copies them, because the channel
    // pointers belong to the engine.
    std::vector<Captured> drain()
    {
        std::vector<Captured> out;
        engine.blocks.drain ([&] (const yb::BlockInfo& info, const float* const* channels, int n) {
            out.push_back ({ info, std::vector<float> (channels[0], channels[0] + n) });
        });
        return out;
    }

    // The ramp repeats after 1000 samples, so a value gives the sample's place only within a
    // thousand; the tests check samplePosition as well.
    static float micValue (int64_t sample) { return (float) (sample % 1000) / 1000.0f; }

    // Declared before the engine, which holds a pointer to it, so that it is destroyed after the
    // engine.
    yb::VoiceChat voice;
    Engine engine;
    // When false, the callback gets a null input array and zero input channels.
    bool withInput = true;
    int64_t micSample = 0;
    std::vector<float> heardLeft, heardRight;
    std::vector<bool> countingInAfterBlock;
};

// The start threshold at level 0: one piece of 4800 plus 0.25 s.
constexpr int startThreshold = 4800 + 12000;
} // namespace

TEST (Engine, CountInIsOneBarOfClicksThenTheBeatStartsOnTheNextSample)
{
    struct Case
    {
        const char* name;
        double bpm;
        int numerator, denominator;
        // beatSamples is the length of one beat of the denominator's note value. At 90 bpm in 3/4
        // it is 48000 * 60 / 90 = 32000; at 120 bpm in 6/8 an eighth note is half of 24000.
        int beatSamples, clicks;
        int blockSize;
    };
    const Case cases[] = {
        { "4/4 at 120", 120.0, 4, 4, 24000, 4, 441 },  // ends inside a block
        { "6/8 at 120: eighth-note beats", 120.0, 6, 8, 12000, 6, 256 },
        { "3/4 at 90, ending on a block boundary", 90.0, 3, 4, 32000, 3, 500 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineRig rig;
        rig.engine.countIn = true;
        rig.engine.recording = true;
        // One bar: 96000, 72000 and 96000 samples for the three cases. In blocks of 441 the first
        // ends partway through the 218th block, while in blocks of 500 the last fills exactly 192.
        const int countInLength = c.beatSamples * c.clicks;
        // Twice the threshold, so there is enough beat queued for playback to begin, and the
        // count-in with it.
        const int beatLength = 2 * startThreshold;
        rig.pushBeat (0, beatLength, 0.1f, c.bpm, c.numerator, c.denominator);
        rig.run (countInLength + beatLength, c.blockSize);

        for (int i = 0; i < countInLength + beatLength; ++i)
        {
            float expected = i >= countInLength ? 0.1f : 0.0f;
            // clickSample returns zero outside its own click, so the sum can run over the whole
            // bar for any i. With the metronome off, no clicks are expected once the beat has
            // begun.
            for (int k = 0; k < c.clicks; ++k)
                expected += yb::test::clickSample (i - k * c.beatSamples, k == 0, 0.45f, rate);
            ASSERT_NEAR (rig.heardLeft[(size_t) i], expected, 1e-6f) << "sample " << i;
            ASSERT_EQ (rig.heardLeft[(size_t) i], rig.heardRight[(size_t) i]) << "sample " << i;
        }
        EXPECT_TRUE (rig.countingInAfterBlock.front());
        EXPECT_FALSE (rig.countingInAfterBlock.back());

        // The first captured block begins where the beat began.
        const auto blocks = rig.drain();
        ASSERT_FALSE (blocks.empty());
        // Anything captured during the count-in would come out first, so position 0 at the front
        // also shows that the count-in itself was not captured.
        EXPECT_EQ (blocks.front().info.samplePosition, 0);
        EXPECT_EQ (blocks.front().audio.front(), EngineRig::micValue (countInLength));
    }
}

TEST (Engine, MetronomeClicksOnEveryBeatWithTheDownbeatAccented)
{
    EngineRig rig;
    rig.engine.metronome = true;
    // The beat is silent, so the output is the clicks alone. They start at 0, 24000, 48000 and
    // 72000, and the last has faded out at 73440, well before the end at 84000.
    rig.pushBeat (0, 3 * 24000 + 12000, 0.0f);  // 3.5 beats at 120 bpm
    rig.run (3 * 24000 + 12000, 256);
    for (int i = 0; i < (int) rig.heardLeft.size(); ++i)
    {
        float expected = 0.0f;
        for (int k = 0; k < 4; ++k)
            expected += yb::test::clickSample (i - k * 24000, k == 0, 0.45f, rate);
        ASSERT_NEAR (rig.heardLeft[(size_t) i], expected, 1e-6f) << "sample " << i;
    }
}

TEST (Engine, NoCountInWhenPlaybackCarriesOnWhereItStopped)
{
    struct Case
    {
        const char* name;
        bool stopMarker;
        int64_t resumeAt;  // the beat stopped at startThreshold + 9600
        bool countsIn;
    };
    const Case cases[] = {
        { "resume after a cut-out", false, startThreshold + 9600, false },
        { "producer stops and starts at the same spot", true, startThreshold + 9600, false },
        { "start somewhere else", true, 480000, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineRig rig;
        rig.pushBeat (0, startThreshold + 9600, 0.1f);
        // The extra 2560 samples are ten blocks' worth of silence with the queue empty. Count-in
        // and recording are switched on only afterwards, so the first start cannot count in and
        // disturb the result.
        rig.run (startThreshold + 9600 + 2560, 256);  // plays it all, then runs dry
        rig.engine.countIn = true;
        rig.engine.recording = true;
        // Without the marker the gap is a cut-out in the stream; with it, the producer has
        // stopped. Continuing at sample 26400 must not count in either way.
        if (c.stopMarker)
            rig.engine.queue.pushEndMarker();
        rig.pushBeat (c.resumeAt, 2 * startThreshold, 0.1f);
        // A full 4/4 bar at 120 bpm is 96000 samples, so this is long enough to hear the clicks of
        // a count-in.
        rig.run (96000, 256);

        // The list also holds the blocks of the first run, which cannot contribute a true because
        // count-in was still off.
        const bool countedIn = std::find (rig.countingInAfterBlock.begin(), rig.countingInAfterBlock.end(), true)
                               != rig.countingInAfterBlock.end();
        EXPECT_EQ (countedIn, c.countsIn);
        // With the metronome off, anything but the beat or silence is a count-in click.
        const bool onlyBeat = std::all_of (rig.heardLeft.begin(), rig.heardLeft.end(),
                                           [] (float v) { return v == 0.0f || v == 0.1f; });
        EXPECT_EQ (onlyBeat, ! c.countsIn);
    }
}

TEST (Engine, NothingIsCapturedOrCountedInWhileNotRecording)
{
    EngineRig rig;
    rig.engine.countIn = true;
    rig.pushBeat (0, 2 * startThreshold, 0.1f);
    // Count-in is on but recording is off, and the very first sample must already be beat: a
    // count-in would have put silence or a click there.
    rig.run (startThreshold, 256);
    EXPECT_EQ (rig.heardLeft.front(), 0.1f);  // the beat starts at once
    EXPECT_TRUE (rig.drain().empty());
}

TEST (Engine, CapturedBlocksCarryTheBeatPositionShiftedByTheLatency)
{
    struct Case
    {
        const char* name;
        int latency;
        bool muted;
        int blockSize;
        // The sizes of the captured blocks, which can differ from the callback's. A run longer
        // than 2048 samples is split, so 5000 comes out as 2048, 2048 and 904.
        std::vector<int> slotSizes;
    };
    const Case cases[] = {
        { "a run of 5000 splits into slots", 0, false, 5000, { 2048, 2048, 904 } },
        { "480 samples of latency", 480, false, 256, { 256, 256 } },
        { "muted: silence at the right positions", 480, true, 1000, { 1000 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineRig rig;
        rig.engine.recording = true;
        rig.engine.micMuted = c.muted;
        rig.engine.latencySamples = c.latency;
        // Starting at 96000 instead of 0 makes a position counted from the start of playback show
        // up as wrong. Both pieces are queued before the first block so that the beat plays from
        // that block on.
        rig.push (96000, 20000, 0.1f);
        rig.push (116000, 20000, 0.1f);
        // Running exactly as many samples as the slots hold means that a missing, extra or wrongly
        // split block fails the size checks below.
        const int total = std::accumulate (c.slotSizes.begin(), c.slotSizes.end(), 0);
        rig.run (total, c.blockSize);

        const auto blocks = rig.drain();
        ASSERT_EQ (blocks.size(), c.slotSizes.size());
        int64_t written = 0;
        for (size_t b = 0; b < blocks.size(); ++b)
        {
            const auto& block = blocks[b];
            // Latency moves the label and not the audio. With 480 samples of it, the first block
            // is labelled 95520, or ppq 3.98, and the next 95776, yet they hold microphone samples
            // from 0 and from 256.
            const int64_t expectedPosition = 96000 + written - c.latency;
            EXPECT_TRUE (block.info.timed);
            EXPECT_EQ (block.info.samplePosition, expectedPosition);
            EXPECT_NEAR (block.info.ppq, (double) expectedPosition * 120.0 / (rate * 60.0), 1e-9);
            EXPECT_EQ (block.info.bpm, 120.0);
            ASSERT_EQ ((int) block.audio.size(), c.slotSizes[b]);
            for (size_t i = 0; i < block.audio.size(); ++i)
                ASSERT_EQ (block.audio[i], c.muted ? 0.0f : EngineRig::micValue (written + (int64_t) i)) << i;
            written += (int64_t) block.audio.size();
        }
    }
}

TEST (Engine, GainsFollowVolumeMuteAllAndBeatOff)
{
    // Both points fit the square of the control divided by 0.8: half of 0.8 gives a quarter of the
    // gain.
    EXPECT_FLOAT_EQ (Engine::volumeForControl (0.8f), 1.0f);
    EXPECT_FLOAT_EQ (Engine::volumeForControl (0.4f), 0.25f);

    enum Source { beat, listen, voice, music };
    struct Case
    {
        const char* name;
        Source source;
        float volume;
        bool muteAll, beatOff;
        // The factor expected on a source of 0.5, so "beat at volume" should be heard at 0.125.
        // Beat off silences the beat and the room music but leaves the listen-back and the
        // producer's voice alone; mute all silences whichever source is playing.
        float gain;
    };
    const Case cases[] = {
        { "beat at volume", beat, 0.25f, false, false, 0.25f },
        { "beat off", beat, 1.0f, false, true, 0.0f },
        { "beat under mute all", beat, 1.0f, true, false, 0.0f },
        { "listen-back with the beat off", listen, 0.25f, false, true, 0.25f },
        { "listen-back under mute all", listen, 1.0f, true, false, 0.0f },
        { "producer's voice with the beat off", voice, 0.25f, false, true, 0.25f },
        { "producer's voice under mute all", voice, 1.0f, true, false, 0.0f },
        { "room music at volume", music, 0.25f, false, false, 0.25f },
        { "room music with the beat off", music, 1.0f, false, true, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineRig rig;
        rig.engine.volume = c.volume;
        rig.engine.muteAll = c.muteAll;
        rig.engine.beatOff = c.beatOff;
        // Far more than the one block of 256 that is played, so the source cannot run out before
        // the sample that is checked.
        const std::vector<float> feed (8000, 0.5f);
        switch (c.source)
        {
            case beat: rig.pushBeat (0, 2 * startThreshold, 0.5f); break;
            case voice: rig.voice.voiceIn.write (feed.data(), 8000); break;
            case music: rig.voice.musicIn.write (feed.data(), 8000); break;
            case listen:
            {
                auto take = std::make_unique<Engine::Listen>();
                take->audio.setSize (1, 8000);
                juce::FloatVectorOperations::fill (take->audio.getWritePointer (0), 0.5f, 8000);
                // A stretch gives its first sample, the ppq there, the ppq per sample and the time
                // signature. This one starts at 0 and moves one ppq per second.
                take->stretches.push_back ({ 0, 0.0, 1.0 / rate, 4, 4 });
                rig.engine.setListen (std::move (take));
                break;
            }
        }
        rig.run (256, 256);
        // The full gain is expected already in the first block, at sample 100.
        EXPECT_FLOAT_EQ (rig.heardLeft[100], 0.5f * c.gain);
        EXPECT_FLOAT_EQ (rig.heardRight[100], 0.5f * c.gain);

        // The echo canceller hears exactly what the headphones got, silent or not.
        std::vector<float> played (256);
        ASSERT_EQ (rig.voice.played.read (played.data(), 256), 256);
        EXPECT_FLOAT_EQ (played[100], 0.5f * c.gain);
    }
}

TEST (Engine, MuteAllSilencesClicksButCaptureGoesOn)
{
    EngineRig rig;
    rig.engine.metronome = true;
    rig.engine.muteAll = true;
    rig.engine.recording = true;
    rig.pushBeat (0, 2 * startThreshold, 0.5f);
    rig.run (4096, 256);
    EXPECT_TRUE (std::all_of (rig.heardLeft.begin(), rig.heardLeft.end(), [] (float v) { return v == 0.0f; }));
    // 4096 samples in blocks of 256 are 16 callbacks, each short enough for one captured block.
    EXPECT_EQ (rig.drain().size(), 16u);
}

TEST (Engine, ListenBackPlaysTheTakeWithClicksOnlyWhenTimed)
{
    for (const bool timed : { false, true })
    {
        SCOPED_TRACE (timed ? "timed take" : "untimed take");
        EngineRig rig;
        rig.engine.metronome = true;
        auto take = std::make_unique<Engine::Listen>();
        take->audio.setSize (1, 30000);
        // A silent take leaves the clicks as the only sound, so the untimed case must come out as
        // pure silence even with the metronome on.
        take->audio.clear();
        take->timed = timed;
        // Untimed: one ppq per second. Timed: 120 bpm from ppq 8 (a downbeat).
        take->stretches.push_back (timed ? Engine::Listen::Stretch { 0, 8.0, 120.0 / (rate * 60.0), 4, 4 }
                                         : Engine::Listen::Stretch { 0, 0.0, 1.0 / rate, 4, 4 });
        rig.engine.setListen (std::move (take));
        // Read before any block has run, so setListen itself has to publish the starting position.
        EXPECT_DOUBLE_EQ (rig.engine.listenPpq.load(), timed ? 8.0 : 0.0);

        // 29952 is 117 whole blocks, which leaves 48 samples of the take for the next one. That
        // block still reports a position, and the block after it reports -1.
        rig.run (29952, 256);  // the last block is partly past the take
        rig.run (256, 256);
        EXPECT_GT (rig.engine.listenPpq.load(), 0.0);
        rig.run (256, 256);
        EXPECT_EQ (rig.engine.listenPpq.load(), -1.0);  // finished right after its last sample

        for (int i = 0; i < 30000; ++i)
        {
            // The take starts on ppq 8, the third bar of 4/4, so its first click is accented.
            // Sample 24000 is ppq 9 and gets a plain one.
            const float expected = timed ? yb::test::clickSample (i, true, 0.45f, rate)
                                               + yb::test::clickSample (i - 24000, false, 0.45f, rate)
                                         : 0.0f;
            ASSERT_NEAR (rig.heardLeft[(size_t) i], expected, 1e-6f) << i;
        }
    }
}

TEST (Engine, TimingTestPlaysBeepsAndRecordsTheMicrophoneInsteadOfAnythingElse)
{
    EngineRig rig;
    rig.engine.metronome = true;
    // Beat and metronome are both ready to play, so the comparison below fails if either is heard
    // during the test.
    rig.pushBeat (0, 2 * startThreshold, 0.5f);
    ASSERT_TRUE (rig.engine.startTest (false));
    EXPECT_FALSE (rig.engine.startTest (true));  // one at a time
    // Seven periods of 24000 samples. Beeps start the first six, up to 144000, and the seventh
    // records with no beep.
    EXPECT_EQ (rig.engine.testBuffer.getNumSamples(), 168000);

    rig.run (168000, 512);
    EXPECT_TRUE (rig.engine.testDone);
    EXPECT_FALSE (rig.engine.testRunning);
    for (int i = 0; i < 168000; ++i)
    {
        const int r = i % 24000;
        // A beep lasts 96 samples, or 2 ms. The comparison is exact, so the float arithmetic has
        // to give bit for bit what the engine computes; reordering it here could fail the test.
        const float tone = r < 96 && i < 144000 ? 0.7f * std::sin (12566.371f * (float) r / 48000.0f) : 0.0f;
        ASSERT_EQ (rig.heardLeft[(size_t) i], tone) << i;
        // The recording starts with the test's first block, and the rig's microphone has not run
        // before, so the index in the buffer is also the ramp's sample number.
        ASSERT_EQ (rig.engine.testBuffer.getSample (0, i), EngineRig::micValue (i)) << i;
    }
    EXPECT_TRUE (rig.drain().empty());
}

TEST (EngineRealtime, EveryPathOfTheCallbackStaysOffTheHeap)
{
    struct Case
    {
        const char* name;
        // Runs before the allocation counter exists, so it may push pieces and build takes freely.
        std::function<void (EngineRig&)> setUp;
    };
    // 100800 samples of beat against the 153600 that are played, so with no count-in the beat also
    // runs dry within the loop. With a count-in of 96000 samples, it is still playing at the end.
    const auto withBeat = [] (EngineRig& rig) { rig.pushBeat (0, 6 * startThreshold, 0.5f); };
    const auto withTake = [] (EngineRig& rig) {
        auto take = std::make_unique<Engine::Listen>();
        // The take ends partway through the 188th of 600 blocks, so finishing it is covered too.
        take->audio.setSize (1, 48000);
        take->audio.clear();
        take->timed = true;
        take->stretches.push_back ({ 0, 0.0, 120.0 / (rate * 60.0), 4, 4 });
        // The first stretch has reached ppq 1 by sample 24000 and this one goes on from ppq 4 in
        // another tempo and meter, so the callback crosses a jump in the middle of the take.
        take->stretches.push_back ({ 24000, 4.0, 90.0 / (rate * 60.0), 3, 4 });
        rig.engine.setListen (std::move (take));
    };
    // Each case switches on one path of the callback. The running test signal lasts 168000
    // samples, longer than the loop, so it plays throughout; the stopped one has its stop waiting
    // when the first block runs.
    const Case cases[] = {
        { "beat", withBeat },
        { "count-in", [&] (EngineRig& rig) { withBeat (rig); rig.engine.countIn = true; rig.engine.recording = true; } },
        { "metronome", [&] (EngineRig& rig) { withBeat (rig); rig.engine.metronome = true; } },
        { "capture", [&] (EngineRig& rig) { withBeat (rig); rig.engine.recording = true; } },
        { "listen-back", [&] (EngineRig& rig) { withTake (rig); rig.engine.metronome = true; } },
        { "muted", [&] (EngineRig& rig) { withBeat (rig); rig.engine.recording = true; rig.engine.micMuted = true;
                                          rig.engine.muteAll = true; } },
        { "beat off, no input", [&] (EngineRig& rig) { withBeat (rig); rig.engine.beatOff = true; rig.withInput = false; } },
        { "test signal", [] (EngineRig& rig) { rig.engine.startTest (false); } },
        { "test signal stopped", [&] (EngineRig& rig) { withBeat (rig); rig.engine.startTest (false);
                                                        rig.engine.stopTest(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto rig = std::make_unique<EngineRig>();
        c.setUp (*rig);
        rig->heardLeft.reserve (200000);
        rig->heardRight.reserve (200000);
        rig->countingInAfterBlock.reserve (1000);

        // These buffers stand in for the ones run would create, and are allocated before counting
        // begins.
        std::vector<float> input (256, 0.25f), left (256), right (256);
        const float* inputs[] = { input.data() };
        float* outputs[] = { left.data(), right.data() };
        // Counting starts after the setup, so what remains to be counted is the callback's own
        // work.
        yb::test::AllocationCounter counter;
        for (int block = 0; block < 600; ++block)
            rig->engine.audioDeviceIOCallbackWithContext (rig->withInput ? inputs : nullptr, rig->withInput ? 1 : 0,
                                                          outputs, 2, 256, {});
        EXPECT_EQ (counter.count(), 0);
    }
}
