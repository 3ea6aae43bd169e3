// The controller for a while against the test studio, as a session goes on a
// bad network: the beat as an Opus stream over UDP, each datagram delayed
// 40 ± 15 ms and 3 % of them lost (and 3 % of the asks for them), takes
// recorded one after another all along, and the relay connection dropped
// every so often. What must hold: every take the producer rebuilt equals the
// one on disk, and no piece of any take is lost. The figures (cut-outs once
// the cushion settled, the cushion level reached, reconnect times, memory)
// are printed; YB_SOAK_SECONDS runs it longer than its minute.

#include <gtest/gtest.h>

#include "platform/HttpCall.h"
#include "session/MainComponent.h"
#include "support/JackServer.h"
#include "support/Sox.h"
#include "support/Studio.h"
#include "support/TempFolder.h"
#include "ui/ArtistViewTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>

using yb::test::jackState;
using yb::test::pumpFor;
using yb::test::pumpUntil;

namespace
{
// One 24-bit step: the file on disk holds 24-bit samples.
constexpr double step24 = 1.0 / 8388608.0;
constexpr int takeMs = 8000;
constexpr int betweenTakesMs = 2000;
constexpr int settleMs = 10000;

int soakSeconds()
{
    const auto* text = std::getenv ("YB_SOAK_SECONDS");
    return text != nullptr ? std::clamp (std::atoi (text), 60, 7200) : 60;
}

double residentMegabytes()
{
    std::ifstream status ("/proc/self/status");
    std::string key;
    while (status >> key)
    {
        if (key == "VmRSS:")
        {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
        status.ignore (1 << 12, '\n');
    }
    return 0.0;
}

juce::File takeOnDisk (const juce::File& takes, int take)
{
    for (const auto& entry : juce::RangedDirectoryIterator (takes, true, "take-" + juce::String (take) + "-bar*.wav"))
        if (! entry.isHidden())
            return entry.getFile();
    return {};
}
} // namespace

TEST (Soak, TakesThroughABadNetworkArriveWholeAndEqualTheirFiles)
{
    yb::test::JackServer jack { 48000, 256 };
    ASSERT_TRUE (jack.started());
    yb::test::Studio studio;
    ASSERT_TRUE (studio.started());
    yb::test::TempFolder home;
    studio.post ("/studio/relay/udp?delay=0.04&jitter=0.015&loss=0.03");

    const auto settingsFile = home / "Yarrowby/Yarrowby Artist.settings";
    {
        yb::SettingsFile prepared (settingsFile);
        prepared.setValue (yb::settingsKeys::audioDevices, jackState);
        prepared.setValue (yb::settingsKeys::sessionCode, studio.code());
    }

    const auto takes = home / "Music/Yarrowby/My Takes";
    juce::DocumentWindow window ("Yarrowby Artist", juce::Colours::white, juce::DocumentWindow::allButtons, false);
    auto* controller = new MainComponent ({ .settingsFile = settingsFile,
                                            .relayUrl = studio.relayUrl(),
                                            .apiUrl = studio.apiUrl(),
                                            .takesFolder = takes });
    window.setContentOwned (controller, true);
    yb::test::putOnDesktop (window);

    // A microphone that hears something: a ramp from a client of the server.
    yb::test::JackProbe mic ("yb-soak-mic", yb::test::JackProbe::Kind::source);
    ASSERT_TRUE (mic.opened());
    ASSERT_TRUE (mic.connect (mic.portName(), "JUCEJack:in_1"));

    ASSERT_TRUE (pumpUntil ([&] { return controller->session().state == yb::LiveSession::State::inSession; }, 20000));
    studio.post ("/studio/beat/start?encoding=rspo&signal=clicks&bpm=120&path=udp");
    ASSERT_TRUE (pumpUntil ([&] { return controller->engine.queue.playing.load(); }, 20000)) << "the beat plays";

    const auto& queue = controller->engine.queue;
    const auto seconds = soakSeconds();
    const auto dropEveryMs = seconds > 120 ? 180000 : 25000;
    const auto start = juce::Time::getMillisecondCounter();
    const auto elapsed = [&] { return (int) (juce::Time::getMillisecondCounter() - start); };
    auto nextDrop = dropEveryMs;
    int cutOutsSettled = -1, highestLevel = 0, cutOutsAcrossDrops = 0;
    double memoryAtOneMinute = 0.0;
    std::vector<int> reconnectMs;

    const auto watch = [&] (int ms) {
        const auto until = elapsed() + ms;
        while (elapsed() < until)
        {
            pumpFor (50);
            highestLevel = std::max (highestLevel, queue.level.load());
            if (cutOutsSettled < 0 && elapsed() >= settleMs)
                cutOutsSettled = queue.cutOuts.load();
            if (memoryAtOneMinute == 0.0 && elapsed() >= 60000)
                memoryAtOneMinute = residentMegabytes();
        }
    };

    // The relay drops between takes: a drop ends the take being recorded,
    // and the beat stops until the artist is back, so a take across one
    // would be two takes with a hole, which is not what this checks.
    const auto dropAndRejoin = [&] {
        const auto joins = studio.relayEvents ("join").size();
        const auto cutOutsBefore = queue.cutOuts.load();
        const auto dropped = elapsed();
        studio.post ("/studio/relay/drop");
        const auto back = pumpUntil ([&] { return studio.relayEvents ("join").size() > joins; }, 15000);
        reconnectMs.push_back (back ? elapsed() - dropped : -1);
        EXPECT_TRUE (pumpUntil ([&] { return controller->session().state == yb::LiveSession::State::inSession && queue.playing.load(); }, 20000))
            << "the beat plays again after the drop";
        // The beat is gone while the artist is away: a queue that runs dry
        // then is the drop's doing, not the network's, and is told apart.
        watch (1000);
        cutOutsAcrossDrops += queue.cutOuts.load() - cutOutsBefore;
    };

    while (elapsed() + takeMs + betweenTakesMs <= seconds * 1000)
    {
        if (elapsed() >= nextDrop)
        {
            nextDrop += dropEveryMs;
            dropAndRejoin();
        }
        ASSERT_FALSE (controller->recorder().recording());
        controller->toggleRecording();
        watch (takeMs);
        EXPECT_TRUE (controller->recorder().recording()) << "the take went on to its end";
        if (controller->recorder().recording())
            controller->toggleRecording();
        watch (betweenTakesMs);
    }

    // Before the checks below, which read every take into this process.
    const auto memoryAfterTakes = residentMegabytes();
    const auto takesRecorded = controller->recorder().takesRecorded();
    // A minute holds five takes and a drop; a slow rejoin on a busy machine, four.
    ASSERT_GE (takesRecorded, 3);
    const auto sent = [&] {
        return ! controller->recorder().finishing() && controller->recorder().outbox().heldBytes() == 0;
    };
    ASSERT_TRUE (pumpUntil (sent, 30000)) << "every piece went and was acknowledged";
    EXPECT_EQ (controller->recorder().outbox().takePiecesLost, 0);

    int takesWithHoles = 0;
    for (int take = 1; take <= takesRecorded; ++take)
    {
        SCOPED_TRACE ("take " + std::to_string (take));
        const auto summaryOf = [&] { return studio.get ("/studio/producer/takes/" + juce::String (take)); };
        // Every piece the artist numbered arrived: nothing of the take is lost.
        ASSERT_TRUE (pumpUntil ([&] { const auto t = summaryOf(); return (bool) t["ended"] && (int) t["received"] == (int) t["endCount"]; }, 30000))
            << juce::JSON::toString (summaryOf(), true);
        // A beat that stops for a while (a cut-out, or its restart once the
        // artist is back after a drop) pauses the capture, so such a take
        // has a hole in its positions; its pieces are all there, and the file
        // on disk is split at the hole, so it is not compared as one run.
        const auto summary = summaryOf();
        if (const auto* gaps = summary["gaps"].getArray(); gaps != nullptr && ! gaps->isEmpty())
        {
            ++takesWithHoles;
            continue;
        }
        const auto onDisk = yb::test::soxSamples (takeOnDisk (takes, take));
        ASSERT_FALSE (onDisk.empty());

        int status = 0;
        const auto bytes = yb::httpCall ("GET", studio.apiUrl() + "/studio/producer/takes/" + juce::String (take) + ".wav", {}, {}, status, 10000);
        const auto rebuilt = home / ("producer-" + juce::String (take) + ".wav");
        ASSERT_TRUE (rebuilt.replaceWithData (bytes.getData(), bytes.getSize()));
        const auto atProducer = yb::test::soxSamples (rebuilt);
        // A take begun with the beat also holds the blocks before the beat's
        // first sample; the producer gets them, the file starts at zero.
        const auto startSample = (juce::int64) summaryOf()["startSample"];
        const auto beforeZero = (size_t) std::max<juce::int64> (-startSample, 0);
        ASSERT_EQ (atProducer.size(), onDisk.size() + beforeZero);
        for (size_t i = 0; i < onDisk.size(); ++i)
            ASSERT_NEAR (atProducer[i + beforeZero], onDisk[i], step24) << "sample " << i;
    }

    juce::String reconnects;
    for (auto ms : reconnectMs)
        reconnects << (ms < 0 ? juce::String ("never") : juce::String (ms) + " ms") << " ";
    std::cout << "soak: " << seconds << " s, " << takesRecorded << " takes (" << takesWithHoles << " with a hole where the beat stopped)\n"
              << "soak: take pieces lost " << controller->recorder().outbox().takePiecesLost << "\n"
              << "soak: cut-outs after the cushion settled " << queue.cutOuts.load() - std::max (cutOutsSettled, 0) << " ("
              << cutOutsAcrossDrops << " across relay drops, " << queue.cutOuts.load() << " in all)\n"
              << "soak: highest cushion level " << highestLevel << " ("
              << (highestLevel > 0 ? juce::String (yb::PlaybackQueue::margins[(size_t) std::min (highestLevel, 4)]) + " s" : juce::String ("the smallest cushion"))
              << ")\n"
              << "soak: reconnects after relay drops " << reconnects << "\n"
              << "soak: resident memory " << memoryAfterTakes << " MB after the last take, " << memoryAtOneMinute
              << " MB at one minute, growth "
              << (memoryAtOneMinute > 0.0 ? juce::String (memoryAfterTakes - memoryAtOneMinute, 1) + " MB" : juce::String ("not measured"))
              << std::endl;
    for (auto ms : reconnectMs)
        EXPECT_GE (ms, 0) << "the artist joined again after each drop";
}
