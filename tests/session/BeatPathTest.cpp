// The controller's beat path against the test studio: the producer's beat
// over the relay's WebSocket and over UDP into the engine, the switch between
// the two paths, the welcome that must come first, the watch that asks for a
// fresh beat and the beat's end. No screen and no sound card: a thread of the
// test drives the engine at the pace of a device and keeps what it played.

#include <gtest/gtest.h>

#include "protocol/MessagePack.h"
#include "protocol/PieceMessages.h"
#include "session/MainComponent.h"
#include "support/EngineDriver.h"
#include "support/Studio.h"
#include "support/TempFolder.h"

#include <cmath>

using yb::test::pumpFor;
using yb::test::pumpUntil;

namespace
{
using yb::test::DeviceDriver;
using yb::test::blockSize;
using yb::test::deviceRate;

constexpr int joinTimeoutMs = 10000;
// Must match the tempo of the studio's beat, because compare() turns quarter notes into samples
// with it: at 48000 samples a second one quarter note is 24000 samples.
constexpr double bpm = 120.0;

// How the played audio compares with the producer's beat at the positions
// its pieces announced: only blocks played through from one position to the
// next, beat all the way, are compared.
struct Comparison
{
    // Stays -1 when no block of the beat was found. An empty result has a maxError of 0, which
    // would pass its limit, so the caller also checks the position, the sample count and the
    // signal-to-noise ratio.
    int64_t firstPosition = -1;
    int samples = 0;
    double maxError = 0.0;
    double snrDb = 0.0;
};

// The tests share one pattern: join a controller to the studio, start a beat with a query string,
// wait for a state on either side, then check what the engine played or what the producer
// received. The studio runs apart from the controller, so its state is read over HTTP, and the
// tests pump messages while they wait.
class BeatPathTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (studio.started()); }

    std::unique_ptr<MainComponent> makeController()
    {
        auto controller = std::make_unique<MainComponent> (MainComponent::Places {
            .settingsFile = home / "Yarrowby/Yarrowby Artist.settings",
            .relayUrl = studio.relayUrl(),
            .apiUrl = studio.apiUrl() });

        // Done before any test connects, so the engine is in the test's hands before the first
        // piece can arrive.
        yb::test::becomeTheDevice (controller->deviceManager, controller->engine);
        return controller;
    }

    // Joined, welcomed and, when wanted, heard on the relay's UDP side.
    std::unique_ptr<MainComponent> joinedController (bool withUdp = true)
    {
        auto controller = makeController();
        controller->connect (studio.code());
        // Fatal gtest assertions need a function returning void, so a failed join is recorded here
        // and the caller still gets its controller.
        EXPECT_TRUE (pumpUntil ([&] { return controller->producerIsHere(); }, joinTimeoutMs));
        // Being welcomed and being heard over UDP are separate events, and a test that sends the
        // beat over UDP needs both.
        if (withUdp)
            EXPECT_TRUE (pumpUntil ([&] { return udpHeard(); }, joinTimeoutMs));
        return controller;
    }

    bool udpHeard() const
    {
        // The rooms are keyed by session code. A room that is not listed yet reads as an empty
        // value, which converts to false, so this can be polled from the start.
        return (bool) studio.get ("/studio/relay/udp")["rooms"][juce::Identifier (studio.code())]["heard"];
    }

    juce::var startBeat (const juce::String& query) const { return studio.post ("/studio/beat/start?" + query); }

    bool beatRunning() const { return (bool) studio.get ("/studio/beat/status")["running"]; }

    // Fetches the producer's clicks from sample position start as floats, one whole channel after
    // the other. For a count of 48000 that is 48000 * 2 * 4 = 384000 bytes, with the second
    // channel starting at float 48000. A reply of another size gives two empty channels, which
    // compare() detects by their length.
    std::array<std::vector<float>, 2> source (int64_t start, int count) const
    {
        const auto bytes = studio.getBytes ("/studio/beat/source?signal=clicks&rate=48000&channels=2&start="
                                            + juce::String (start) + "&count=" + juce::String (count));
        std::array<std::vector<float>, 2> channels;
        if (bytes.getSize() != (size_t) count * 2 * sizeof (float))
            return channels;
        const auto* floats = static_cast<const float*> (bytes.getData());
        for (size_t c = 0; c < 2; ++c)
            channels[c].assign (floats + c * (size_t) count, floats + (c + 1) * (size_t) count);
        return channels;
    }

    // Finds a stretch of steadily played beat from the recorded playheads, asks the studio for the
    // same stretch of the source and measures the difference. The driver must be stopped first,
    // because its thread fills the vectors read here.
    Comparison compare (const DeviceDriver& driver) const
    {
        // How far the playhead moves in one full block, in quarter notes. A block of 480 samples
        // at 48000 and 120 bpm would give 480 * 120 / (48000 * 60) = 0.02.
        const double ppqPerBlock = blockSize * bpm / (deviceRate * 60.0);
        const auto& heads = driver.playheads;
        Comparison result;
        int firstBlock = -1, lastBlock = -1;

        // The longest run of whole beat blocks from one position to the next.
        for (size_t b = 1; b < heads.size(); ++b)
        {
            // A block counts when the playhead moved by exactly one block, which leaves out
            // silence, the jump to the first position and a partly filled last block.
            if (std::abs (heads[b] - heads[b - 1] - ppqPerBlock) > 1.0e-9)
                continue;
            // The first counted block opens the run, and a counted block after a gap ends the
            // search. With blocks 5, 6, 7 and 9 counted, the run is 5 to 7: at 9 the last block is
            // 7 and not 8.
            if (firstBlock < 0)
                firstBlock = (int) b;
            else if (lastBlock != (int) b - 1)
                break;
            lastBlock = (int) b;
        }

        if (firstBlock < 0)
            return result;

        // A recorded playhead is the position after its block, so the start of the run lies one
        // block earlier. At 48000 and 120 bpm a playhead of 2.5 is sample 60000; rounding removes
        // the floating point residue.
        const auto positionAfter = [&] (int b) { return std::llround (heads[(size_t) b] * deviceRate * 60.0 / bpm); };
        result.firstPosition = positionAfter (firstBlock) - blockSize;
        result.samples = (lastBlock - firstBlock + 1) * blockSize;
        // Each step passed with a small tolerance; this checks that the steps also add up to the
        // whole length.
        EXPECT_EQ (positionAfter (lastBlock) - result.firstPosition, result.samples) << "one stretch of the beat";

        const auto expected = source (result.firstPosition, result.samples);
        double signal = 0.0, noise = 0.0;

        for (size_t c = 0; c < 2; ++c)
        {
            // An all-default result makes the caller's position check fail instead of reading past
            // the end of a short channel.
            if (expected[c].size() != (size_t) result.samples)
                return {};

            for (int i = 0; i < result.samples; ++i)
            {
                const double want = expected[c][(size_t) i];
                // Block b starts at sample b * blockSize of the recording, which holds only while
                // playheads and played audio are recorded from the same first block.
                const double got = driver.played[c][(size_t) (firstBlock * blockSize + i)];
                result.maxError = std::max (result.maxError, std::abs (got - want));
                signal += want * want;
                noise += (got - want) * (got - want);
            }
        }

        // Ten times the logarithm of the power ratio, so noise at a ten-thousand-millionth of the
        // signal gives 100 dB. A perfect match has no noise to divide by and is given 200, above
        // every limit in the table.
        result.snrDb = noise > 0.0 ? 10.0 * std::log10 (signal / noise) : 200.0;
        return result;
    }

    yb::test::TempFolder home;
    yb::test::Studio studio;
};

// One way for the beat to travel. viaUdp is the path expected at the end, while direct is also a
// setting made on the relay before joining. Raw pieces must match almost to the bit; Opus is lossy
// and gets 0.05, still below the error of about 0.1 that a slip of one sample would cause.
struct PlayCase
{
    const char* name;
    const char* query;
    bool viaUdp;
    bool direct;
    double maxError;  // a sample off in position is about 0.1 here
    double minSnrDb;
};

// The producer's beat from a position past the start, 2 s of it, then its end.
constexpr PlayCase playCases[] = {
    { "raw pieces over the WebSocket", "encoding=rsp2&path=ws", false, false, 1.0e-6, 100.0 },
    { "FLAC pieces over the WebSocket", "encoding=rspf&path=ws", false, false, 1.0e-5, 60.0 },
    { "an Opus stream over the WebSocket", "encoding=rspo&frames=2&path=ws", false, false, 0.05, 30.0 },
    { "raw pieces over UDP", "encoding=rsp2&path=udp", true, false, 1.0e-6, 100.0 },
    { "an Opus stream over UDP", "encoding=rspo&path=udp", true, false, 0.05, 30.0 },
    { "raw pieces over the direct path", "encoding=rsp2&path=udp", true, true, 1.0e-6, 100.0 },
};

// Rewrites the tempo, eight bytes from offset 28, and the stream start flag at byte 60, so the
// message must have at least 61 bytes. It works on its own copy, and memcpy is used because offset
// 28 is not aligned for a double.
juce::MemoryBlock withBpm (juce::MemoryBlock message, double newBpm, bool streamStarts)
{
    auto* bytes = static_cast<uint8_t*> (message.getData());
    std::memcpy (bytes + 28, &newBpm, sizeof newBpm);
    bytes[60] = streamStarts ? 1 : 0;
    return message;
}
} // namespace

TEST_F (BeatPathTest, PlayedBeatMatchesTheProducersAtTheAnnouncedPositions)
{
    for (const auto& c : playCases)
    {
        SCOPED_TRACE (c.name);
        // Set before the controller joins, and set for every case, since the studio is shared by
        // the whole loop and would otherwise keep the previous case's setting.
        studio.post ("/studio/relay/udp?direct=" + juce::String (c.direct ? 1 : 0));
        auto controller = joinedController();
        ASSERT_TRUE (controller->producerIsHere());

        if (c.direct)
            ASSERT_TRUE (pumpUntil ([&] { return controller->beatReceiver.directAlive (juce::Time::getMillisecondCounterHiRes()); },
                                    joinTimeoutMs));

        // The device runs before the beat starts, so the recording includes the first pieces as
        // they come in.
        DeviceDriver driver (controller->engine);
        startBeat (juce::String (c.query) + "&signal=clicks&from=30000&seconds=2");

        // The end comes in three steps: the studio stops sending, the end message reaches the
        // queue, and the queue plays what it still holds. Stopping the driver earlier would cut
        // off the tail.
        ASSERT_TRUE (pumpUntil ([&] { return ! beatRunning(); }, 6000));
        ASSERT_TRUE (pumpUntil ([&] { return controller->engine.queue.ended.load(); }, 2000)) << "RSBE ends the beat";
        ASSERT_TRUE (pumpUntil ([&] { return ! controller->engine.queue.playing.load(); }, 3000)) << "and it plays out";
        driver.stop();

        EXPECT_EQ (controller->beatPath().viaUdp(), c.viaUdp);
        EXPECT_EQ (controller->engine.queue.cutOuts.load(), 0);
        EXPECT_EQ (controller->engine.queue.underruns.load(), 1) << "the beat's end alone";
        EXPECT_EQ (controller->beatPath().tempo().bpm, bpm);
        EXPECT_EQ (controller->beatPath().freshBeatAsks(), 0);

        const auto result = compare (driver);
        // Playing may begin up to half a second into the beat, so the first position lies between
        // 30000 and 54000.
        EXPECT_GE (result.firstPosition, 30000);
        EXPECT_LE (result.firstPosition, 30000 + 48000 / 2) << "played from near the first piece";
        EXPECT_GE (result.samples, 48000) << "at least a second compared";
        EXPECT_LE (result.maxError, c.maxError);
        EXPECT_GE (result.snrDb, c.minSnrDb);

        if (c.direct)
            EXPECT_TRUE (controller->beatReceiver.beatDirect.load());

        controller->leave();
        EXPECT_FALSE (controller->beatReceiver.running.load()) << "leaving stops the UDP link";
    }

    // Every start of the link was reported to the relay with its port.
    const auto reports = studio.relayEvents ("udp_local");
    ASSERT_FALSE (reports.isEmpty());
    EXPECT_GT ((int) reports.getLast()["message"]["udp_local"][1], 0);
}

TEST_F (BeatPathTest, OpusWithoutAStartAsksForAFreshBeatAfterHalfASecondThenEverySecond)
{
    auto controller = joinedController (false);
    // The beat lasts 2.2 s, so asks are due about 0.5 s and 1.5 s after it begins; a third would
    // fall at 2.5 s, after the end. That is why exactly two are expected.
    startBeat ("encoding=rspo&start_flag=0&seconds=2.2");

    ASSERT_TRUE (pumpUntil ([&] { return controller->beatPath().lastMessageMs() > yb::UdpLink::never; }, 3000));
    const auto firstMessage = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (pumpUntil ([&] { return controller->beatPath().freshBeatAsks() > 0; }, 2000));
    const auto firstAsk = juce::Time::getMillisecondCounterHiRes() - firstMessage;
    // The clock is read when the poll notices the first message, a little after it arrived, so the
    // measured wait can come out slightly under 500 ms.
    EXPECT_GE (firstAsk, 480.0);
    EXPECT_LE (firstAsk, 900.0);

    ASSERT_TRUE (pumpUntil ([&] { return ! beatRunning(); }, 5000));
    pumpFor (300);

    const auto asks = studio.producerReceived ("RSBR");
    EXPECT_EQ (controller->beatPath().freshBeatAsks(), 2);
    ASSERT_EQ (asks.size(), 2);
    EXPECT_TRUE ((bool) asks[0]["value"]);
    EXPECT_GE ((double) asks[1]["t"] - (double) asks[0]["t"], 0.95) << "at most one a second";
    EXPECT_EQ (controller->engine.queue.queuedSamples(), 0) << "nothing decodes without a stream start";
}

TEST_F (BeatPathTest, BeatBeforeTheWelcomeIsDroppedAndLeavesThePathAlone)
{
    studio.post ("/studio/producer/config", R"({"welcome": false})");
    auto controller = makeController();
    controller->connect (studio.code());
    // joinedController() waits for the welcome, which is switched off here, so the test waits for
    // the relay join and the UDP side itself.
    ASSERT_TRUE (pumpUntil ([&] { return controller->relay.joined.load() && udpHeard(); }, joinTimeoutMs));
    DeviceDriver driver (controller->engine);

    for (const auto* path : { "udp", "ws" })
    {
        startBeat (juce::String ("encoding=rsp2&seconds=0.4&path=") + path);
        ASSERT_TRUE (pumpUntil ([&] { return ! beatRunning(); }, 3000));
    }
    pumpFor (200);

    EXPECT_FALSE (controller->producerIsHere());
    EXPECT_FALSE (controller->beatPath().viaUdp());
    // Dropped beats must not count as received either, as the watch for a fresh beat goes by this
    // time.
    EXPECT_EQ (controller->beatPath().lastMessageMs(), yb::UdpLink::never);
    EXPECT_EQ (driver.peak.load(), 0.0f) << "nothing played";
    EXPECT_FALSE (controller->engine.queue.ended.load()) << "nor does the beat's end";

    // Once welcomed, the same beat over UDP moves the path and plays.
    studio.post ("/studio/producer/welcome");
    ASSERT_TRUE (pumpUntil ([&] { return controller->producerIsHere(); }, 3000));
    startBeat ("encoding=rsp2&seconds=0.4&path=udp");
    EXPECT_TRUE (pumpUntil ([&] { return controller->beatPath().viaUdp() && driver.peak.load() > 0.1f; }, 3000));
}

TEST_F (BeatPathTest, UdpPiecesAreIgnoredOnceTheBeatCameBackToTheWebSocket)
{
    auto controller = joinedController();

    startBeat ("encoding=rspo&path=udp&seconds=0.5");
    ASSERT_TRUE (pumpUntil ([&] { return controller->beatPath().viaUdp(); }, 3000));
    ASSERT_TRUE (pumpUntil ([&] { return ! beatRunning(); }, 3000));

    // The producer starts its Opus stream again over the WebSocket and
    // leaves it open.
    startBeat ("encoding=rspo&path=ws");
    ASSERT_TRUE (pumpUntil ([&] { return ! controller->beatPath().viaUdp(); }, 3000));
    pumpFor (300);
    // With end=0 the sending stops without the message that ends the beat, so the stream is still
    // open when the late piece arrives.
    studio.post ("/studio/beat/stop?end=0");
    pumpFor (200);
    ASSERT_EQ (controller->beatPath().tempo().bpm, bpm);

    // The studio's record of the Opus messages it sent. Message 0 is sent again as a stream start
    // and message 2 as a continuation, hence the minimum of three. Both carry 90 bpm instead of
    // 120, so the tempo shows whether one was taken in.
    const auto sent = yb::unpackMessages (studio.getBytes ("/studio/beat/sent.ybm?tag=RSPO"));
    ASSERT_TRUE (sent.has_value());
    ASSERT_GE (sent->size(), 3u);

    // A continuation of the stream at another tempo, late over UDP: ignored.
    studio.postBytes ("/studio/producer/send?path=udp", withBpm ((*sent)[2], 90.0, false));
    pumpFor (400);
    EXPECT_FALSE (controller->beatPath().viaUdp());
    EXPECT_EQ (controller->beatPath().tempo().bpm, bpm);

    // A stream start over UDP takes the beat back to UDP and plays.
    studio.postBytes ("/studio/producer/send?path=udp", withBpm ((*sent)[0], 90.0, true));
    EXPECT_TRUE (pumpUntil ([&] { return controller->beatPath().viaUdp() && controller->beatPath().tempo().bpm == 90.0; }, 3000));
}

TEST_F (BeatPathTest, TrackMuteGoesToTheProducerOnlyWhenItAllowsMuting)
{
    auto controller = joinedController (false);
    ASSERT_TRUE (pumpUntil ([&] { return ! controller->session().trackState.tracks.empty(); }, 3000));
    // A copy, so it keeps the index, name and mute state from before the request even when a new
    // track state replaces the session's list.
    const auto bass = controller->session().trackState.tracks[1];

    controller->requestTrackMute (bass, true);
    ASSERT_TRUE (pumpUntil ([&] { return studio.producerReceived ("RSTM").size() == 1; }, 3000));
    const auto request = studio.producerReceived ("RSTM")[0];
    EXPECT_EQ ((int) request["index"], bass.index);
    EXPECT_EQ (request["name"].toString(), bass.name);
    EXPECT_TRUE ((bool) request["muted"]);
    EXPECT_FALSE (controller->session().trackState.tracks[1].muted) << "until the producer's track state says so";
    ASSERT_TRUE (pumpUntil ([&] { return controller->session().trackState.tracks[1].muted; }, 3000));

    studio.post ("/studio/producer/config", R"({"muting_allowed": false})");
    studio.post ("/studio/producer/send?msg=rstk");
    ASSERT_TRUE (pumpUntil ([&] { return ! controller->session().trackState.mutingAllowed; }, 3000));
    controller->requestTrackMute (bass, false);
    // A request that is held back leaves no event, so the producer gets 300 ms in which a wrong
    // one could arrive before the count is checked.
    pumpFor (300);
    EXPECT_EQ (studio.producerReceived ("RSTM").size(), 1);
}

TEST_F (BeatPathTest, ReceiverSkipForgetsTheOpusStreamAndAsksForAFreshStart)
{
    auto controller = joinedController (false);
    const auto streaming = [&] { return controller->beatPath().streaming(); };

    startBeat ("encoding=rspo&path=ws&seconds=3");
    ASSERT_TRUE (pumpUntil (streaming, 3000));

    // Called directly, and the checks follow without pumping: the stream must be forgotten and the
    // ask counted before the callback returns.
    controller->beatReceiver.onRestart(); // as when UDP fragments had to be given up
    EXPECT_FALSE (streaming());
    EXPECT_EQ (controller->beatPath().freshBeatAsks(), 1);

    ASSERT_TRUE (pumpUntil ([&] { return studio.producerReceived ("RSBR").size() == 1; }, 3000));
    EXPECT_TRUE (pumpUntil (streaming, 3000)) << "the producer's fresh start is decoded";
    // Longer than the half second after which a beat that cannot be decoded leads to an ask, so a
    // watch left running would be noticed.
    pumpFor (700);
    EXPECT_EQ (controller->beatPath().freshBeatAsks(), 1) << "no second ask while the fresh stream plays";
    studio.post ("/studio/beat/stop");
}

TEST_F (BeatPathTest, CushionOverUdpFollowsTheRoundTripAndTheWebSocketKeepsAQuarterSecond)
{
    for (const auto delay : { 0.05, 0.15 })
    {
        SCOPED_TRACE (delay);
        // Every datagram of the relay's UDP side is held this long: the
        // round trip the artist measures.
        studio.post ("/studio/relay/udp?delay=" + juce::String (delay));
        auto controller = joinedController (true);
        startBeat ("encoding=rspo&path=udp&seconds=4");
        ASSERT_TRUE (pumpUntil ([&] { return controller->beatPath().viaUdp(); }, 5000));

        // Twice the delay plus 0.04 s: 0.14 for a delay of 0.05 and 0.34 for 0.15. With a
        // tolerance of 0.03 neither can be mistaken for the WebSocket's 0.25, so the test tells
        // the two rules apart.
        const auto expected = 2.0 * delay + 0.04;
        const auto near = [&] { return std::abs (controller->engine.queue.smallestCushion.load() - expected) < 0.03; };
        EXPECT_TRUE (pumpUntil (near, 5000)) << controller->engine.queue.smallestCushion.load();

        // Back on the WebSocket the round trip no longer counts.
        studio.post ("/studio/beat/stop?end=0");
        // The UDP beat was stopped without its end message, so this one takes over as a change of
        // path and not as a new beat after an ended one.
        startBeat ("encoding=rspo&path=ws&seconds=2");
        // The path and the cushion are waited for together, since the cushion need not change at
        // the same moment as the path.
        EXPECT_TRUE (pumpUntil ([&] { return ! controller->beatPath().viaUdp()
                                             && controller->engine.queue.smallestCushion.load() == 0.25; }, 5000));
        studio.post ("/studio/beat/stop");
    }
    studio.post ("/studio/relay/udp?delay=0");
}
