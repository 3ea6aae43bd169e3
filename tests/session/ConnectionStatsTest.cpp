// What the producer and the relay learn of the connection, against the test
// studio: the connection report after a real cut-out (the producer's beat
// stalls, then catches up) and once a second, the quality requests from the
// UDP loss, and the statistics text the relay receives.

#include <gtest/gtest.h>

#include "beat/PlaybackQueue.h"
#include "protocol/PieceMessages.h"
#include "session/MainComponent.h"
#include "session/ModelRules.h"
#include "support/EngineDriver.h"
#include "support/Studio.h"
#include "support/TempFolder.h"

#include <cmath>
#include <limits>

using yb::test::pumpFor;
using yb::test::pumpUntil;

namespace
{
using yb::test::DeviceDriver;

constexpr int joinTimeoutMs = 10000;

// The six fields of one RSCN as the studio read them.
struct Report
{
    int cushionChoice = 0, delayMs = 0, cutOuts = 0, cutOutsAtMost = 0, skipTake = 0, skipBar = 0;
    double t = 0.0; // when the producer received it, seconds
};

class ConnectionStatsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (studio.started()); }

    std::unique_ptr<MainComponent> joinedController (bool withUdp)
    {
        auto controller = std::make_unique<MainComponent> (MainComponent::Places {
            .settingsFile = home / "Yarrowby/Yarrowby Artist.settings",
            .relayUrl = studio.relayUrl(),
            .apiUrl = studio.apiUrl() });
        yb::test::becomeTheDevice (controller->deviceManager, controller->engine);

        controller->connect (studio.code());
        EXPECT_TRUE (pumpUntil ([&] { return controller->producerIsHere(); }, joinTimeoutMs));
        if (withUdp)
            EXPECT_TRUE (pumpUntil ([&] { return udpRoom()["heard"]; }, joinTimeoutMs));
        return controller;
    }

    juce::var udpRoom() const { return studio.get ("/studio/relay/udp")["rooms"][juce::Identifier (studio.code())]; }

    std::vector<Report> reports() const
    {
        std::vector<Report> out;
        for (const auto& m : studio.producerReceived ("RSCN"))
        {
            const auto& r = m["report"];
            out.push_back ({ r[0], r[1], r[2], r[3], r[4], r[5], m["t"] });
        }
        return out;
    }

    // The quality requests the producer received: (when, better).
    std::vector<std::pair<double, bool>> qualityRequests() const
    {
        std::vector<std::pair<double, bool>> out;
        for (const auto& m : studio.producerReceived ("RSBQ"))
            out.emplace_back ((double) m["t"], (bool) m["better"]);
        return out;
    }

    juce::String shownNotice (MainComponent& controller) const { return controller.view.shownModel().callNotice; }

    yb::test::TempFolder home;
    yb::test::Studio studio;
};

// Waits for what the studio says, asking it only every 200 ms: each question
// holds up the message thread, and so the controller's timer, whose ticks
// time the reports.
bool studioShows (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        pumpFor (200);
    }
    return true;
}

// The bar the artist is told of, computed here from the queue's position.
int barOf (double ppq) { return (int) std::floor (ppq / 4.0 + 0.000001) + 1; }

// A piece of silence at a position the producer chose, as raw RSP2.
juce::MemoryBlock silentPiece (int64_t start, int samples, double ppq)
{
    yb::Piece piece;
    piece.startSample = start;
    piece.ppq = ppq;
    piece.audio.setSize (2, samples);
    piece.audio.clear();
    return yb::serialize (piece);
}
} // namespace

TEST_F (ConnectionStatsTest, CutOutIsReportedAtOnceWithItsBarAndTheArtistIsTold)
{
    for (const auto* path : { "ws", "udp" })
    {
        SCOPED_TRACE (path);
        studio.post ("/studio/producer/clear");
        auto controller = joinedController (juce::String (path) == "udp");
        auto& queue = controller->engine.queue;
        DeviceDriver driver (controller->engine);

        studio.post (juce::String ("/studio/beat/start?encoding=rsp2&channels=1&from=1440000&seconds=8&path=") + path);
        ASSERT_TRUE (pumpUntil ([&] { return queue.playing.load(); }, 5000));
        pumpFor (1500);
        ASSERT_EQ (queue.cutOuts.load(), 0);
        const auto before = reports();
        ASSERT_GE (before.size(), 1u);
        for (const auto& r : before)
            EXPECT_EQ (std::make_tuple (r.cutOuts, r.skipTake, r.skipBar), std::make_tuple (0, 0, 0));

        ASSERT_EQ (studio.post ("/studio/beat/stall?seconds=1")["done"], juce::var (true));
        ASSERT_TRUE (pumpUntil ([&] { return queue.cutOuts.load() == 1; }, 5000));
        // The report goes on the next tick, not at the next whole second.
        pumpFor (250);
        const auto atCutOut = reports();
        ASSERT_GT (atCutOut.size(), before.size());
        const auto& first = atCutOut.back();
        const int bar = barOf (queue.lastCutOutPpq);
        EXPECT_EQ (first.cutOuts, 1);
        EXPECT_EQ (first.cutOutsAtMost, 0);
        EXPECT_EQ (first.skipTake, 0) << "not recording";
        EXPECT_EQ (first.skipBar, bar);
        EXPECT_GE (bar, 16) << "the beat started on bar 16 and played on";
        // The cut-out raised the cushion, and so may the late pieces after it.
        const int level = queue.level;
        EXPECT_GE (level, 1);
        EXPECT_EQ (first.cushionChoice, (int) yb::connectionLevelFor (level));
        EXPECT_EQ (first.delayMs, (int) std::lround ((yb::PlaybackQueue::margins[(size_t) level] + 0.02) * 1000.0));
        EXPECT_TRUE (pumpUntil ([&] { return shownNotice (*controller).isNotEmpty(); }, 500));
        EXPECT_EQ (shownNotice (*controller),
                   "The beat skipped at bar " + juce::String (bar) + juce::String::fromUTF8 (" \xc2\xb7 replaying the bar before"));

        // Later reports, a second apart, repeat the last skip.
        pumpFor (2600);
        const auto later = reports();
        ASSERT_GE (later.size(), atCutOut.size() + 2);
        for (size_t i = atCutOut.size(); i < later.size(); ++i)
        {
            EXPECT_EQ (std::make_tuple (later[i].cutOuts, later[i].skipTake, later[i].skipBar),
                       std::make_tuple (1, 0, bar));
            if (i > atCutOut.size())
                EXPECT_NEAR (later[i].t - later[i - 1].t, 1.0, 0.2);
        }

        driver.stop();
        studio.post ("/studio/beat/stop");
        controller->leave();
    }
}

TEST_F (ConnectionStatsTest, WildPositionsAreRefusedAndTheFarthestAcceptedOneStillNamesItsBar)
{
    constexpr double wild[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(), 1.0e300, 1.0e7 + 1.0 };
    constexpr double farthest = 1.0e7; // the largest position a beat piece may carry
    constexpr int pieceSamples = 9600;

    for (const auto ppq : wild)
    {
        SCOPED_TRACE (ppq);
        studio.post ("/studio/producer/clear");
        auto controller = joinedController (false);
        auto& queue = controller->engine.queue;
        DeviceDriver driver (controller->engine);

        for (int i = 0; i < 3; ++i)
            studio.postBytes ("/studio/producer/send", silentPiece (i * pieceSamples, pieceSamples, ppq));
        pumpFor (400);
        EXPECT_EQ (queue.queuedSamples(), 0) << "refused";
        EXPECT_FALSE (queue.playing.load());

        // Then the producer's beat at the far end of the range, which runs
        // dry and carries on where the sound stopped: a cut-out.
        for (int i = 0; i < 3; ++i)
            studio.postBytes ("/studio/producer/send", silentPiece (i * pieceSamples, pieceSamples, farthest));
        ASSERT_TRUE (pumpUntil ([&] { return queue.underruns.load() == 1; }, 5000)) << "played dry";
        studio.postBytes ("/studio/producer/send", silentPiece (3 * pieceSamples, pieceSamples, farthest));
        ASSERT_TRUE (pumpUntil ([&] { return queue.cutOuts.load() == 1; }, 5000));
        ASSERT_TRUE (studioShows ([&] { return ! reports().empty() && reports().back().cutOuts == 1; }, 3000));

        const int bar = barOf (queue.lastCutOutPpq);
        EXPECT_EQ (bar, 2500001);
        EXPECT_EQ (reports().back().skipBar, bar);
        EXPECT_TRUE (shownNotice (*controller).contains ("bar " + juce::String (bar) + " "));
        driver.stop();
        controller->leave();
    }
}

TEST_F (ConnectionStatsTest, FewerCutOutsThanLastReportedAreNoSkip)
{
    auto controller = joinedController (false);
    auto& queue = controller->engine.queue;
    const auto skipNotice = "The beat skipped at bar 17" + juce::String::fromUTF8 (" \xc2\xb7 replaying the bar before");

    // As the audio thread records a cut-out: where, then how many.
    queue.lastCutOutPpq = 64.5;
    queue.cutOuts = 2;
    ASSERT_TRUE (studioShows ([&] { return ! reports().empty() && reports().back().cutOuts == 2; }, 3000));
    EXPECT_EQ (reports().back().skipBar, 17);
    EXPECT_EQ (shownNotice (*controller), skipNotice);

    // The queue's counters start again, as when the queue is reset.
    queue.lastCutOutPpq = 100.0;
    queue.cutOuts = 1;
    ASSERT_TRUE (studioShows ([&] { return reports().back().cutOuts == 1; }, 3000));
    EXPECT_EQ (reports().back().skipBar, 17) << "still the last real skip";
    EXPECT_EQ (shownNotice (*controller), skipNotice);

    // Counting up from there is a skip again.
    queue.cutOuts = 2;
    ASSERT_TRUE (studioShows ([&] { return reports().back().cutOuts == 2; }, 3000));
    EXPECT_EQ (reports().back().skipBar, 26);
}

TEST_F (ConnectionStatsTest, LossOver8PercentAsksForLowerQualityAtMostEvery10Seconds)
{
    auto controller = joinedController (true);
    studio.post ("/studio/beat/start?encoding=rsp2&channels=1&seconds=45&path=udp");
    // The line worsens under the session already running.
    studio.post ("/studio/relay/udp?loss=0.12");

    ASSERT_TRUE (studioShows ([&] { return qualityRequests().size() == 1; }, 10000));
    EXPECT_FALSE (qualityRequests()[0].second) << "lower";
    ASSERT_TRUE (studioShows ([&] { return qualityRequests().size() == 2; }, 15000));
    const auto requests = qualityRequests();
    EXPECT_FALSE (requests[1].second);
    EXPECT_GE (requests[1].first - requests[0].first, 9.5);
    EXPECT_GT (controller->beatReceiver.udpLost.load(), 0);

    // A clean line asks for nothing more: the better quality takes a minute.
    studio.post ("/studio/relay/udp?loss=0");
    pumpFor (15000);
    EXPECT_EQ (qualityRequests().size(), 2u);
    EXPECT_TRUE ((bool) studio.get ("/studio/beat/status")["running"]) << "the beat ran throughout";
    studio.post ("/studio/beat/stop");
}

TEST_F (ConnectionStatsTest, ReorderedDatagramsCountAsLost)
{
    // Nothing is dropped; some datagrams only come late. The receiver counts
    // each hole it finds as a loss, even when the datagram arrives after all,
    // so a line that reorders enough asks for a lower quality too.
    studio.post ("/studio/relay/udp?reorder=0.2");
    auto controller = joinedController (true);
    studio.post ("/studio/beat/start?encoding=rsp2&channels=1&seconds=10&path=udp");

    ASSERT_TRUE (studioShows ([&] { return qualityRequests().size() == 1; }, 10000));
    EXPECT_FALSE (qualityRequests()[0].second);
    EXPECT_EQ ((int) udpRoom()["dropped"], 0);
    EXPECT_GT (controller->beatReceiver.udpLost.load(), 0);
    EXPECT_EQ (controller->engine.queue.cutOuts.load(), 0);
    studio.post ("/studio/beat/stop");
    studio.post ("/studio/relay/udp?reorder=0");
}

TEST_F (ConnectionStatsTest, LossesOfAnEarlierSessionAreNotTheNewProducers)
{
    {
        // The receiver's totals live as long as the controller; an earlier
        // session left many losses in them.
        auto controller = std::make_unique<MainComponent> (MainComponent::Places {
            .settingsFile = home / "Yarrowby/Yarrowby Artist.settings",
            .relayUrl = studio.relayUrl(),
            .apiUrl = studio.apiUrl() });
        controller->beatReceiver.udpReceived = 200000;
        controller->beatReceiver.udpLost = 100000;
        yb::test::becomeTheDevice (controller->deviceManager, controller->engine);
        controller->connect (studio.code());
        ASSERT_TRUE (pumpUntil ([&] { return controller->producerIsHere() && udpRoom()["heard"]; }, joinTimeoutMs));

        studio.post ("/studio/beat/start?encoding=rsp2&channels=1&seconds=6&path=udp");
        pumpFor (6500);
        EXPECT_GT (controller->beatReceiver.udpReceived.load(), 200100) << "the beat came over UDP";
        EXPECT_TRUE (qualityRequests().empty());
    }
}

TEST_F (ConnectionStatsTest, StatisticsReachTheRelayEvery10SecondsAsOneLineInTheirOrder)
{
    auto controller = joinedController (true);
    controller->engine.latencySamples = 720; // 15 ms at 48 kHz
    DeviceDriver driver (controller->engine);
    studio.post ("/studio/beat/start?encoding=rsp2&channels=1&seconds=40&path=udp");

    ASSERT_TRUE (studioShows ([&] { return studio.relayEvents ("stats").size() >= 2; }, 40000));
    driver.stop();
    studio.post ("/studio/beat/stop");
    const auto events = studio.relayEvents ("stats");
    const double apart = (double) events[1]["t"] - (double) events[0]["t"];
    EXPECT_GE (apart, 9.5);
    // Every 200 ticks of the timer, which a busy machine stretches.
    EXPECT_LE (apart, 20.0);

    const auto& stats = events[1]["stats"];
    ASSERT_TRUE (stats.isObject()) << events[1]["text"].toString();
    EXPECT_TRUE ((bool) stats["oneLine"]);

    struct Key { const char* name; const char* kind; };
    const Key keys[] = {
        { "app", "text" }, { "os", "text" }, { "beatPath", "text" }, { "udpAlive", "bool" },
        { "udpRttMs", "int" }, { "direct", "bool" }, { "directRttMs", "int" }, { "smallestCushionMs", "int" },
        { "udpReceived", "int" }, { "udpLost", "int" }, { "udpAskedAgain", "int" }, { "udpGaps", "int" },
        { "udpDuplicates", "int" }, { "beatRestarts", "int" }, { "level", "int" }, { "delayMs", "int" },
        { "bufferedMs", "int" }, { "underruns", "int" }, { "cutOuts", "int" }, { "cutOutsAtMost", "int" },
        { "overflows", "int" }, { "recording", "bool" }, { "takePiecesSent", "int" },
        { "takePiecesWaiting", "int" }, { "takePiecesLost", "int" }, { "takesUncompressed", "bool" },
        { "sampleRate", "float" }, { "latencyMs", "int" }, { "latencyMeasured", "bool" }, { "voice", "int" },
    };

    const auto* sent = stats["keys"].getArray();
    ASSERT_NE (sent, nullptr);
    ASSERT_EQ (sent->size(), (int) std::size (keys));
    for (int i = 0; i < sent->size(); ++i)
    {
        SCOPED_TRACE (keys[i].name);
        EXPECT_EQ ((*sent)[i].toString(), keys[i].name) << "in order";
        EXPECT_EQ (stats["kinds"][keys[i].name].toString(), keys[i].kind);
    }

    const auto& values = stats["values"];
    EXPECT_EQ (values["app"].toString(), juce::String ("artist ") + YB_APP_VERSION);
    EXPECT_TRUE (values["os"].toString().isNotEmpty());
    EXPECT_EQ (values["beatPath"].toString(), "udp");
    EXPECT_TRUE ((bool) values["udpAlive"]);
    EXPECT_GT ((int) values["udpReceived"], 0);
    EXPECT_EQ ((double) values["sampleRate"], 48000.0);
    EXPECT_EQ ((int) values["latencyMs"], 15);
    EXPECT_FALSE ((bool) values["latencyMeasured"]);
    EXPECT_EQ ((int) values["voice"], 0) << "no voice room";
    // The cushion follows the measured round trip, which moves a little.
    EXPECT_NEAR ((int) values["delayMs"], (controller->engine.queue.cushion() + 0.02) * 1000.0, 30.0);
    EXPECT_NEAR ((int) values["smallestCushionMs"], controller->engine.queue.smallestCushion.load() * 1000.0, 30.0);
}
