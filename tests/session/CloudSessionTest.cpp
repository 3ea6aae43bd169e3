// Cloud sessions against the test studio: the booth lookup, the beat's
// download, and the stored beat played through the engine as a device plays
// it, with a take recorded across a stop and a resume; and the play and stop
// buttons and the start bar on a stored beat. No screen, no sound card.

#include <gtest/gtest.h>

#include "protocol/ByteReader.h"
#include "protocol/MessageTags.h"
#include "protocol/PieceMessages.h"
#include "session/MainComponent.h"
#include "support/EngineDriver.h"
#include "support/Studio.h"
#include "support/TakePieces.h"
#include "support/TempFolder.h"
#include "takes/PaddedTake.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <tuple>

using yb::test::pumpUntil;

namespace
{
using yb::test::DeviceDriver;
using yb::test::blockSize;
using yb::test::deviceRate;

constexpr int joinTimeoutMs = 20000;
constexpr double samplesPerQuarter = 24000.0; // 120 bpm at 48 kHz

float microphone (int64_t i) { return (float) ((i * 7919) % 2000000 - 1000000) / 8388608.0f; }

class CloudSessionTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (studio.started()); }

    juce::File takesFolder() const { return home / "Music/Yarrowby/My Takes"; }

    std::unique_ptr<MainComponent> makeController()
    {
        auto controller = std::make_unique<MainComponent> (MainComponent::Places {
            .settingsFile = home / "Yarrowby/Yarrowby Artist.settings",
            .relayUrl = studio.relayUrl(),
            .apiUrl = studio.apiUrl(),
            .takesFolder = takesFolder() });

        yb::test::becomeTheDevice (controller->deviceManager, controller->engine);
        return controller;
    }

    // Registers a booth made by the studio and enters it.
    std::unique_ptr<MainComponent> enterBooth (const juce::String& query)
    {
        studio.post ("/studio/booth?code=" + boothCode + "&beat=clicks&" + query);
        auto controller = makeController();
        controller->connect (boothCode);
        EXPECT_TRUE (pump ([&] { return ! controller->lookupPending(); }, joinTimeoutMs));
        EXPECT_NE (controller->cloudBeat(), nullptr) << controller->session().sessionError;
        return controller;
    }

    // Runs the message loop until the condition holds, noting the longest
    // time the message thread was away in one go: the stored beat is only
    // a second ahead, so nothing there may hold it for long.
    bool pump (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (! condition())
        {
            const auto before = juce::Time::getMillisecondCounterHiRes();
            if (before > deadline)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            longestAwayMs = std::max (longestAwayMs, juce::Time::getMillisecondCounterHiRes() - before - 5.0);
        }
        return true;
    }

    void pumpFor (int ms)
    {
        const auto until = juce::Time::getMillisecondCounterHiRes() + ms;
        pump ([&] { return juce::Time::getMillisecondCounterHiRes() >= until; }, ms + 1000);
    }

    std::array<std::vector<float>, 2> source (int64_t start, int count) const
    {
        const auto bytes = studio.getBytes ("/studio/beat/source?signal=clicks&rate=48000&channels=2&start="
                                            + juce::String (start) + "&count=" + juce::String (count));
        std::array<std::vector<float>, 2> channels;
        if (bytes.getSize() == (size_t) count * 2 * sizeof (float))
            for (size_t c = 0; c < 2; ++c)
            {
                const auto* floats = static_cast<const float*> (bytes.getData()) + c * (size_t) count;
                channels[c].assign (floats, floats + count);
            }
        return channels;
    }

    // What the device played of the beat: every stretch between two
    // playheads, in beat samples, and how the blocks played through from
    // one position to the next compare with the beat's own samples.
    struct Played
    {
        std::vector<std::pair<int64_t, int64_t>> stretches; // [from, to) in beat samples
        int unevenBlocks = 0; // blocks that went on from the last one by other than a block
        int comparedSamples = 0;
        double maxError = 0.0;
        double snrDb = 0.0;
    };

    Played played (const DeviceDriver& driver) const
    {
        Played result;
        const auto& heads = driver.playheads;
        const auto sampleOf = [] (double ppq) { return std::llround (ppq * samplesPerQuarter); };
        const auto expected = source (0, (int) deviceRate * 20);
        double signal = 0.0, noise = 0.0;

        for (size_t b = 1; b < heads.size(); ++b)
        {
            const auto from = sampleOf (heads[b - 1]), to = sampleOf (heads[b]);
            if (to == from)
                continue;

            // A block of beat start to end: its samples are the beat's.
            if (to - from == blockSize && to <= (int64_t) expected[0].size())
            {
                for (size_t c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                    {
                        const double want = expected[c][(size_t) (from + i)];
                        const double got = driver.played[c][b * blockSize + (size_t) i];
                        result.maxError = std::max (result.maxError, std::abs (got - want));
                        signal += want * want;
                        noise += (got - want) * (got - want);
                    }
                result.comparedSamples += blockSize;
            }

            // A block where the beat started part-way knows only where it ended.
            if (! result.stretches.empty() && result.stretches.back().second == from)
            {
                result.stretches.back().second = to;
                if (to - from != blockSize)
                    ++result.unevenBlocks;
            }
            else
                result.stretches.push_back ({ to - std::min<int64_t> (to - from, blockSize), to });
        }

        result.snrDb = noise > 0.0 ? 10.0 * std::log10 (signal / noise) : 200.0;
        return result;
    }

    yb::test::TempFolder home;
    yb::test::Studio studio;
    const juce::String boothCode = "BTHS2345";
    double longestAwayMs = 0.0;
};

} // namespace

using yb::test::takePieces;

TEST_F (CloudSessionTest, AWavBeatPlaysFromBarThreeIntoOneTakeAcrossAStopAndAResume)
{
    auto controller = enterBooth ("encoding=wav&seconds=20&producer=Kim&song=Night%20Drive");
    ASSERT_NE (controller->cloudBeat(), nullptr);
    EXPECT_EQ (controller->session().producerName, "Kim");
    EXPECT_EQ (controller->session().boothCode, boothCode);
    EXPECT_FALSE (controller->session().live()) << "no relay in a cloud session";

    std::vector<juce::MemoryBlock> sent;
    auto& recorder = controller->recorder();
    recorder.toProducer = [&sent, next = recorder.toProducer] (juce::MemoryBlock message, int take, juce::int64 key)
    {
        sent.push_back (message);
        next (std::move (message), take, key);
    };

    controller->engine.countIn = true;
    DeviceDriver driver (controller->engine, microphone);
    ASSERT_TRUE (pump ([&] { return controller->view.shownModel().cloudSession; }, 2000));
    EXPECT_TRUE (controller->view.shownModel().inSession);
    EXPECT_TRUE (controller->view.shownModel().transportAllowed);

    // Armed first: the beat starts with a bar of count-in.
    controller->toggleRecording();
    controller->requestStartBar (3);
    controller->transport (true);
    ASSERT_TRUE (pump ([&] { return controller->engine.countingIn.load(); }, 2000));
    ASSERT_TRUE (pump ([&] { return controller->engine.queue.playing.load(); }, 4000)) << "after the count-in";
    pumpFor (5000);

    controller->transport (false);
    ASSERT_TRUE (pump ([&] { return ! controller->view.shownModel().beatPlaying; }, 2000));
    const auto stoppedAt = controller->engine.playheadPpq.load();
    pumpFor (500);
    EXPECT_DOUBLE_EQ (controller->view.shownModel().position, stoppedAt) << "shown where it will resume";

    controller->transport (true);
    ASSERT_TRUE (pump ([&] { return controller->engine.queue.playing.load(); }, 2000));
    EXPECT_FALSE (controller->engine.countingIn.load()) << "a resume at the same spot plays on";
    pumpFor (5500);

    controller->toggleRecording();
    ASSERT_TRUE (pump ([&] { return ! controller->recorder().recordingOrFinishing(); }, 3000));
    controller->transport (false);
    pumpFor (200);
    driver.stop();

    // The beat played from bar 3 and on from where it stopped, sample for
    // sample as the file holds it, without running dry.
    const auto heard = played (driver);
    ASSERT_EQ (heard.stretches.size(), 1u) << "one stretch of the beat";
    EXPECT_EQ (heard.unevenBlocks, 0) << "resumed at its very sample";
    EXPECT_EQ (heard.stretches[0].first, 192000) << "bar 3 of 4/4 at 120 bpm";
    EXPECT_GE (heard.stretches[0].second - heard.stretches[0].first, (int64_t) (10 * deviceRate));
    EXPECT_GE (heard.comparedSamples, (int) (9.5 * deviceRate));
    EXPECT_EQ (heard.maxError, 0.0);
    EXPECT_EQ (controller->engine.queue.underruns.load(), 0);
    EXPECT_EQ (controller->engine.queue.cutOuts.load(), 0);
    EXPECT_EQ (controller->engine.queue.level.load(), 0);
    EXPECT_LT (longestAwayMs, 500.0) << "entering the booth and feeding its beat keep the message thread free";

    // One take: one file on disk, and pieces that a padded cloud copy takes
    // as one part.
    auto files = takesFolder().findChildFiles (juce::File::findFiles, true, "take-*.wav");
    ASSERT_EQ (files.size(), 1) << (files.isEmpty() ? juce::String() : files.getLast().getFileName());
    EXPECT_TRUE (files[0].getFileName().startsWith ("take-1-bar3")) << files[0].getFileName() << ": filed under the bar it starts in";

    const auto pieces = takePieces (sent);
    ASSERT_FALSE (pieces.empty());
    int64_t samples = pieces[0].audio.getNumSamples();
    for (size_t i = 1; i < pieces.size(); ++i)
    {
        EXPECT_EQ (pieces[i].startSample, pieces[i - 1].startSample + pieces[i - 1].audio.getNumSamples()) << "piece " << i;
        samples += pieces[i].audio.getNumSamples();
    }
    EXPECT_GE (samples, (int64_t) (9.5 * deviceRate));

    yb::test::TempFolder parts;
    yb::PaddedTake padded (deviceRate, [&] (int n) { return parts / ("take-" + juce::String (n) + ".flac"); });
    for (const auto& piece : pieces)
        ASSERT_TRUE (padded.add (piece));
    padded.close();
    EXPECT_EQ (padded.files().size(), 1u);
    EXPECT_EQ (controller->takeNotice, "") << "nothing lost";
}

TEST_F (CloudSessionTest, AnOpusPackPlaysAtItsAnnouncedPositions)
{
    auto controller = enterBooth ("encoding=rspo&seconds=10");
    ASSERT_NE (controller->cloudBeat(), nullptr);

    DeviceDriver driver (controller->engine);
    controller->requestStartBar (3);
    controller->transport (true);
    ASSERT_TRUE (pump ([&] { return controller->engine.queue.playing.load(); }, 3000));
    pumpFor (3000);
    controller->transport (false);
    pumpFor (200);
    driver.stop();

    const auto heard = played (driver);
    ASSERT_EQ (heard.stretches.size(), 1u);
    EXPECT_EQ (heard.unevenBlocks, 0);
    EXPECT_EQ (heard.stretches[0].first, 192000);
    EXPECT_GE (heard.comparedSamples, (int) (2.5 * deviceRate));
    // Opus is lossy. A sample out of place would be an error of about 0.13
    // on the clicks of these bars (up to 2.3 kHz), and 12 dB.
    EXPECT_LT (heard.maxError, 0.05);
    EXPECT_GT (heard.snrDb, 25.0);
    EXPECT_EQ (controller->engine.queue.underruns.load(), 0);
}

TEST_F (CloudSessionTest, ALeaveWhileTheBeatDownloadsEntersNothing)
{
    // The service is slow to hand the file over; the artist leaves meanwhile.
    studio.post ("/studio/booth?code=" + boothCode + "&beat=clicks&encoding=wav&seconds=2&file_delay=1.5");
    auto controller = makeController();
    controller->connect (boothCode);

    const auto ticks = controller->ticks();
    pumpFor (400);
    EXPECT_TRUE (controller->lookupPending());
    EXPECT_GE (controller->ticks() - ticks, 5) << "the timer runs on while the beat downloads";
    controller->leave();

    // The answer comes, finds the session left and does nothing.
    ASSERT_TRUE (pump ([&] { return studio.get ("/studio/service/log")["requests"].size() >= 2; }, 5000));
    pumpFor (1500);
    EXPECT_EQ (controller->cloudBeat(), nullptr);
    EXPECT_FALSE (controller->view.shownModel().inSession);
    EXPECT_EQ (controller->session().sessionError, "");
    EXPECT_LT (longestAwayMs, 500.0);
}

TEST_F (CloudSessionTest, PlayResumesWhereItStoppedUnlessTheStartBarMoved)
{
    // 10.5 s at 120 bpm in 4/4: one-second pieces, five bars and a quarter.
    auto controller = enterBooth ("encoding=wav&seconds=10.5");
    ASSERT_NE (controller->cloudBeat(), nullptr);
    EXPECT_EQ (controller->playbackStartBar(), 1);

    using Cursor = yb::StoredBeat::Cursor;
    struct Step
    {
        const char* name;
        std::function<void()> act;
        std::optional<Cursor> playsFrom; // nothing: it does not play
    };
    auto& c = *controller;
    // The engine's playhead where the audio thread would have left it.
    const auto stopAt = [&c] (double ppq) { c.transport (false); c.engine.playheadPpq = ppq; };
    const Step steps[] = {
        { "play from the start", [&] { c.transport (true); }, Cursor { 0, 0 } },
        { "stop at 9.25, play", [&] { stopAt (9.25); c.transport (true); }, Cursor { 4, 30000 } },
        { "stop, drag to bar 3, play", [&] { stopAt (9.5); c.requestStartBar (3); c.transport (true); }, Cursor { 4, 0 } },
        { "a bar below 1 is bar 1", [&] { stopAt (9.5); c.requestStartBar (-4); c.transport (true); }, Cursor { 0, 0 } },
        { "stopped at the end, play starts the start bar",
          [&] { c.requestStartBar (2); stopAt (21.0); c.transport (true); }, Cursor { 2, 0 } },
        { "a start bar past the end plays nothing", [&] { stopAt (1.0); c.requestStartBar (7); c.transport (true); }, std::nullopt },
        // Its position does not fit an int of quarter notes; the view is shown it.
        { "nor does the last bar there is",
          [&] { c.requestStartBar (std::numeric_limits<int>::max()); c.transport (true); pumpFor (100); }, std::nullopt },
        { "stop", [&] { c.transport (false); }, std::nullopt },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.act();
        const auto& feed = c.storedBeatFeed();
        EXPECT_TRUE (c.engine.queue.flushRequested.load()) << "whatever played before goes";
        ASSERT_EQ (feed.feeding, step.playsFrom.has_value());
        if (step.playsFrom.has_value())
        {
            EXPECT_EQ (std::tuple (feed.cursor.index, feed.cursor.offset), std::tuple (step.playsFrom->index, step.playsFrom->offset));
            EXPECT_FALSE (feed.clockOffsetMs.has_value()) << "a fresh run";
        }
    }
}
