// The takes of a cloud session on their way to the producer's session,
// against the test studio's booth: a pack session's take as one ".ybt" of
// the producer's messages, an audio session's as FLAC parts padded from the
// beat's start, what each answer of the service does to a file, the order
// files go in, and uploads that never hold up a lookup.

#include <gtest/gtest.h>

#include "protocol/ByteReader.h"
#include "protocol/MessagePack.h"
#include "protocol/MessageTags.h"
#include "protocol/PieceMessages.h"
#include "protocol/SessionMessages.h"
#include "session/BoothUpload.h"
#include "session/MainComponent.h"
#include "support/EngineDriver.h"
#include "support/Studio.h"
#include "support/TakePieces.h"
#include "support/TempFolder.h"

namespace
{
using yb::test::DeviceDriver;
using yb::test::deviceRate;
using Verdict = yb::BoothOutbox::Verdict;

constexpr int joinTimeoutMs = 20000;
// The outbox is looked at every 2 seconds; the upload itself is quick here,
// but not always on a loaded machine, which ASan slows as well.
constexpr int uploadedWithinMs = 6000;

// Whole steps of 1/8388608, which 24 bits hold exactly, starting at -999999 steps, about -0.12.
// Zero comes up once in 2000000 samples, so zeros counted at the start of a part measure its
// padding and not a quiet microphone.
float microphone (int64_t i) { return (float) ((i * 7919) % 2000000 - 1000000 + 1) / 8388608.0f; }

// The test framework makes a new fixture for each test, with a folder and a studio of its own. The
// controllers are locals of the tests and so are destroyed before the studio and the folder they
// work with.
class BoothTakesTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (studio.started()); }

    juce::File takesFolder() const { return home / "Music/Yarrowby/My Takes"; }
    // The tests put files here and look for them here, so this must stay the folder that the
    // controller sends from.
    juce::File outbox() const { return takesFolder().getChildFile (".to-send"); }

    std::unique_ptr<MainComponent> makeController()
    {
        auto controller = std::make_unique<MainComponent> (MainComponent::Places {
            .settingsFile = home / "Yarrowby/Yarrowby Artist.settings",
            .relayUrl = studio.relayUrl(),
            .apiUrl = studio.apiUrl(),
            .takesFolder = takesFolder() });

        yb::test::becomeTheDevice (controller->deviceManager, controller->engine);
        // Without a count-in the beat starts soon after the transport does, well within the 3
        // seconds that play() waits for it.
        controller->engine.countIn = false;
        return controller;
    }

    void registerBooth (const juce::String& code, const juce::String& query)
    {
        // An assertion in a helper leaves just the helper. The calling test runs on, already
        // marked as failed.
        ASSERT_TRUE (studio.post ("/studio/booth?code=" + code + "&beat=clicks&" + query).isObject());
    }

    std::unique_ptr<MainComponent> enterBooth (const juce::String& query)
    {
        registerBooth (boothCode, query);
        auto controller = makeController();
        controller->connect (boothCode);
        // These are not fatal checks because a fatal one cannot stand in a function that returns a
        // value. The controller is returned even when the lookup failed, so callers assert
        // cloudBeat() again before they use it.
        EXPECT_TRUE (yb::test::pumpUntil ([&] { return ! controller->lookupPending(); }, joinTimeoutMs));
        EXPECT_NE (controller->cloudBeat(), nullptr) << controller->session().sessionError;
        return controller;
    }

    // Plays from the bar for so long while a take records.
    static void play (MainComponent& c, int bar, int ms)
    {
        // The bar is set before the transport starts, so the beat begins there. The time is
        // counted from when the queue really plays, not from the request, which keeps the recorded
        // length independent of how long the start took.
        c.requestStartBar (bar);
        c.transport (true);
        ASSERT_TRUE (yb::test::pumpUntil ([&] { return c.engine.queue.playing.load(); }, 3000));
        yb::test::pumpFor (ms);
    }

    static void stopTake (MainComponent& c)
    {
        // This is a toggle, so a take must be recording when it is called, or one would start
        // here. The beat plays on until the recorder has finished and is stopped after that.
        c.toggleRecording();
        ASSERT_TRUE (yb::test::pumpUntil ([&] { return ! c.recorder().recordingOrFinishing(); }, 3000));
        c.transport (false);
    }

    juce::Array<juce::var> takes() const
    {
        const auto listed = studio.get ("/studio/booth/takes?code=" + boothCode)["takes"];
        return listed.isArray() ? *listed.getArray() : juce::Array<juce::var>();
    }

    juce::var takeNamed (const juce::String& name) const
    {
        for (const auto& t : takes())
            if (t["name"] == name)
                return t;
        // An empty value rather than an error: its "done" reads as false, so delivered() can be
        // polled from before the studio has heard of the take.
        return {};
    }

    bool delivered (const juce::String& name) const { return (bool) takeNamed (name)["done"]; }

    juce::Array<juce::var> log() const
    {
        const auto requests = studio.get ("/studio/service/log")["requests"];
        return requests.isArray() ? *requests.getArray() : juce::Array<juce::var>();
    }

    // The names of the take requests the studio received, in order, with
    // the time each arrived.
    std::vector<std::pair<juce::String, double>> takeRequests() const
    {
        // The body was logged as text and is parsed again here; one that is not a JSON object is
        // left out. Code and name are joined as in the outbox, for example
        // "BTKS2345-take-1-a.ybt", so a request can be compared with a file's name.
        std::vector<std::pair<juce::String, double>> found;
        for (const auto& r : log())
            if (r["path"] == "/api/booth/take")
                if (auto body = juce::JSON::parse (r["body"].toString()); body.isObject())
                    found.push_back ({ body["code"].toString() + "-" + body["name"].toString(), (double) r["t"] });
        return found;
    }

    void putPack (const juce::String& name) const
    {
        outbox().createDirectory();
        // A well-formed pack of a single message, enough to be accepted for upload. The file name
        // is not checked here, which lets a test put in a name that belongs to no take.
        const auto bytes = yb::packMessages ({ yb::serialize (yb::PeerName { "Mara" }) });
        ASSERT_TRUE (outbox().getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize()));
    }

    yb::test::TempFolder home;
    yb::test::Studio studio;
    const juce::String boothCode = "BTKS2345";
};

juce::Array<juce::var> arrayOf (const juce::var& v) { return v.isArray() ? *v.getArray() : juce::Array<juce::var>(); }

} // namespace

using yb::test::takePieces;

TEST_F (BoothTakesTest, APackSessionsTakeReachesTheProducerAsTheMessagesOfALiveTake)
{
    auto controller = enterBooth ("encoding=rspf&seconds=20");
    ASSERT_NE (controller->cloudBeat(), nullptr);
    controller->artistName = "Mara Quinn";
    DeviceDriver driver (controller->engine, microphone);

    // Both rounds use the same controller and session, so the second also shows that a take can
    // follow one that was delivered.
    for (const auto uncompressed : { false, true })
    {
        SCOPED_TRACE (uncompressed ? "uncompressed" : "FLAC");
        controller->recorder().setUncompressed (uncompressed);
        controller->toggleRecording();
        play (*controller, 1, 2500);
        // The name is read while the take is recording. Everything up to the first hyphen is the
        // booth code, which the studio lists separately: "BTKS2345-take-..." becomes "take-..."
        // and gets the pack's extension.
        const auto name = controller->boothTakeName().fromFirstOccurrenceOf ("-", false, false) + ".ybt";
        ASSERT_TRUE (controller->boothTakeName().startsWith (boothCode + "-take-"));
        stopTake (*controller);
        ASSERT_TRUE (yb::test::pumpUntil ([&] { return delivered (name); }, uploadedWithinMs)) << name;

        const auto summary = takeNamed (name)["summary"];
        const auto pieces = (int) summary["end"]["pieces"];
        EXPECT_GE (pieces, 4) << "a beat each, over two and a half seconds at 120 bpm";
        EXPECT_EQ (summary["first"].toString(), "RSAI");
        EXPECT_EQ (summary["artist"].toString(), "Mara Quinn");
        EXPECT_EQ ((int) summary["unnumbered"], 0);
        EXPECT_EQ (arrayOf (summary["takeIds"]).size(), 1) << "one take id";
        // The opening message and the end message come on top of the pieces. With 5 pieces there
        // are 7 messages, and the sequence has 6 entries, 0 to 5, where 5 is the end message and
        // the opening one is not among them.
        EXPECT_EQ ((int) summary["messages"], pieces + 2);

        const auto sequence = arrayOf (summary["sequence"]);
        const auto inner = arrayOf (summary["inner"]);
        ASSERT_EQ (sequence.size(), pieces + 1);
        for (int i = 0; i <= pieces; ++i)
        {
            EXPECT_EQ ((int) sequence[i], i);
            EXPECT_EQ (inner[i].toString(), i == pieces ? "RSTE" : uncompressed ? "RSP2" : "RSPF") << i;
        }
        EXPECT_TRUE ((bool) summary["piecesInOrder"]);
        EXPECT_GE ((int) summary["pieceSamples"], (int) (2.0 * deviceRate));

        // The studio knows of the delivery before its answer has reached the controller, so the
        // view is waited for before the folder is checked. Looking at once could still find the
        // file.
        EXPECT_TRUE (yb::test::pumpUntil ([&] { return controller->view.shownModel().boothTakesSending == 0; }, 1000));
        EXPECT_FALSE (outbox().getChildFile (boothCode + "-" + name).exists()) << "gone once delivered";
        EXPECT_EQ (outbox().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 0);
    }

    // The calls carry no authorization; the bytes go as bytes.
    for (const auto& r : log())
    {
        // The log also holds the lookup and other calls, which are passed over. What remains are
        // the take calls, with JSON bodies, and the PUT of the file's bytes.
        const auto path = r["path"].toString();
        if (! (path.startsWith ("/api/booth/take") || path.startsWith ("/studio/uploads/")))
            continue;
        SCOPED_TRACE (path);
        EXPECT_FALSE (r["headers"].hasProperty ("authorization"));
        EXPECT_EQ (r["headers"]["content-type"].toString(),
                   r["method"] == "PUT" ? "application/octet-stream" : "application/json");
    }
    driver.stop();
    EXPECT_EQ (controller->takeNotice, "");
}

TEST_F (BoothTakesTest, AnAudioSessionsTakeGoesAsPartsPaddedFromTheBeatsStartOneForEachRun)
{
    auto controller = enterBooth ("encoding=wav&seconds=20");
    ASSERT_NE (controller->cloudBeat(), nullptr);

    std::vector<juce::MemoryBlock> sent;
    auto& recorder = controller->recorder();
    // The capture takes the recorder's own callback before the assignment replaces it, so the
    // message still goes its normal way. The copy is made first because the call after it moves
    // the message away.
    recorder.toProducer = [&sent, next = recorder.toProducer] (juce::MemoryBlock message, int take, juce::int64 key)
    {
        sent.push_back (message);
        next (std::move (message), take, key);
    };

    DeviceDriver driver (controller->engine, microphone);
    controller->toggleRecording();
    const auto stem = controller->boothTakeName().fromFirstOccurrenceOf ("-", false, false);
    play (*controller, 3, 2000);
    // The beat stops but the take is not ended. Starting again at bar 1 goes back in the beat,
    // which one padded file cannot hold, so the same take must give a second part.
    controller->transport (false);
    yb::test::pumpFor (300);
    play (*controller, 1, 1500); // back to the start: a second run
    stopTake (*controller);

    // Either will do: the upload may already have taken the file and removed it by the time this
    // looks.
    EXPECT_TRUE (outbox().getChildFile (boothCode + "-" + stem + "-1.flac").existsAsFile()
                 || delivered (stem + "-1.flac")) << "named for sending once the take ended";
    ASSERT_TRUE (yb::test::pumpUntil ([&] { return delivered (stem + "-2.flac"); }, 3 * uploadedWithinMs));
    driver.stop();

    // Where each run began in the beat, from the pieces the take was cut into.
    const auto pieces = takePieces (sent);
    ASSERT_FALSE (pieces.empty());
    std::vector<std::pair<juce::int64, juce::int64>> runs; // [start, end) in beat samples
    for (const auto& p : pieces)
    {
        // A piece that starts before the end of the last one opens a new run; a gap forward would
        // stay in the same run. If the first run ends near 288000, a piece at 0 is behind it and
        // begins the second.
        if (runs.empty() || p.startSample < runs.back().second)
            runs.push_back ({ p.startSample, p.startSample });
        runs.back().second = p.startSample + p.audio.getNumSamples();
    }
    ASSERT_EQ (runs.size(), 2u);
    // Two bars of 4/4 at 120 bpm are 8 beats of 24000 samples, so bar 3 begins at 192000.
    EXPECT_GE (runs[0].first, 192000) << "the first run starts in bar 3";

    for (int part = 1; part <= 2; ++part)
    {
        SCOPED_TRACE (part);
        const auto summary = takeNamed (stem + "-" + juce::String (part) + ".flac")["summary"];
        const auto& run = runs[(size_t) part - 1];
        EXPECT_EQ ((int) summary["rate"], 48000);
        EXPECT_EQ ((int) summary["bits"], 24);
        EXPECT_EQ ((int) summary["channels"], 1);
        // Padding makes a part's sample positions those of the beat. A run from 192000 to 288000
        // gives a file of 288000 samples, the first 192000 of them silent. A start before the
        // beat's own would need no padding, hence the 0.
        EXPECT_EQ ((juce::int64) summary["leadingZeros"], std::max<juce::int64> (run.first, 0)) << "silence up to the take";
        EXPECT_EQ ((juce::int64) summary["samples"], run.second);
    }
    EXPECT_EQ (takes().size(), 2) << "no pack besides the parts";
    EXPECT_EQ (controller->takeNotice, "");
}

TEST_F (BoothTakesTest, EachAnswerOfTheServiceIsReadAsTheResultTableSays)
{
    registerBooth (boothCode, "encoding=wav&seconds=1");
    registerBooth ("FULB2345", "encoding=wav&seconds=1&full=1");

    struct Case
    {
        const char* what;
        const char* fault; // step=...&status=..., or nothing
        const char* code;
        int result;
        Verdict verdict;
        // Compared just for the booth the fixture looks up; the rows with another code are judged
        // by result and verdict alone.
        bool done;
    };
    // A failed PUT gives 0 whatever its status, 500 or 403, and is left for later, while the take
    // and done calls hand on their own status. A 404 from either of those closes the session for
    // the file, as does a 507. GHST2345 is not registered, so its 404 needs no fault.
    const Case cases[] {
        { "all well", nullptr, "BTKS2345", 200, Verdict::delivered, true },
        { "the take request fails", "step=take&status=500", "BTKS2345", 500, Verdict::later, false },
        { "a bad request", "step=take&status=400", "BTKS2345", 400, Verdict::refused, false },
        { "not allowed", "step=take&status=401", "BTKS2345", 401, Verdict::refused, false },
        { "the PUT fails", "step=put&status=500", "BTKS2345", 0, Verdict::later, false },
        { "the PUT is refused", "step=put&status=403", "BTKS2345", 0, Verdict::later, false },
        { "done finds no take", "step=done&status=404", "BTKS2345", 404, Verdict::closed, false },
        { "done fails", "step=done&status=503", "BTKS2345", 503, Verdict::later, false },
        { "the session closed", nullptr, "GHST2345", 404, Verdict::closed, false },
        { "the session is full", nullptr, "FULB2345", 507, Verdict::closed, false },
    };

    std::atomic<bool> cancelled { false };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.fault != nullptr)
            studio.post (juce::String ("/studio/booth/fail?count=1&") + c.fault);
        // A fresh number for each case, so that delivered() cannot find the take of an earlier
        // one.
        const yb::BoothFileName name { c.code, "take-" + juce::String (++n) + "-ab.ybt" };
        putPack (name.code + "-" + name.name);
        // Called directly and with no controller in this test, so nothing else empties the outbox
        // and the result is there when the call returns.
        const auto result = yb::uploadBoothTake (studio.apiUrl(), outbox().getChildFile (name.code + "-" + name.name), name, &cancelled);
        EXPECT_EQ (result, c.result);
        EXPECT_EQ (yb::BoothOutbox::verdictFor (result), c.verdict);
        if (juce::String (c.code) == boothCode)
            EXPECT_EQ (delivered (name.name), c.done);
    }

    // Neither an empty file nor a pack cut short is sent at all.
    const auto before = log().size();
    for (const auto* bad : { "empty", "cut" })
    {
        const yb::BoothFileName name { boothCode, juce::String ("take-9-") + (bad[0] == 'e' ? "e" : "c") + ".ybt" };
        const auto file = outbox().getChildFile (name.code + "-" + name.name);
        // The length is given because the bytes contain zeros, at which a plain string would end.
        ASSERT_TRUE (bad[0] == 'e' ? file.replaceWithText ({}) : file.replaceWithData ("1MBY\x02\0\0\0", 8));
        EXPECT_EQ (yb::uploadBoothTake (studio.apiUrl(), file, name, &cancelled), yb::BoothOutbox::unreadable) << bad;
    }
    // The log has not grown, so both files were turned down before the first request, not after
    // the service had been told of a take.
    EXPECT_EQ (log().size(), before);
}

TEST_F (BoothTakesTest, FilesGoOneAfterAnotherAndARefusedOneDoesNotHoldUpTheRest)
{
    registerBooth (boothCode, "encoding=wav&seconds=1");
    // Left by an earlier run: the outbox is looked at whatever the session.
    for (const auto* name : { "BTKS2345-take-3-c.ybt", "BTKS2345-take-1-a.ybt", "BTKS2345-take-2-b.ybt",
                              "BTKS2345-notes.ybt", "GHST2345-take-4-d.ybt" })
        putPack (name);
    // For one request, which falls on take-1: the files were put in as 3, 1, 2, but they are sent
    // by name.
    studio.post ("/studio/booth/fail?step=take&status=400&count=1");

    // It does not connect to any session: sending what is left over must not depend on that.
    auto controller = makeController();
    ASSERT_TRUE (yb::test::pumpUntil ([&] { return delivered ("take-2-b.ybt"); }, 3 * uploadedWithinMs));
    // Still shown although take-2 was delivered after the refusal, so a later success does not
    // wipe the notice. The closed session replaces it further down.
    EXPECT_EQ (controller->takeNotice, yb::BoothOutbox::refusedNotice);
    EXPECT_TRUE (outbox().getChildFile ("BTKS2345-take-1-a.ybt").existsAsFile()) << "refused, and kept";
    EXPECT_TRUE (outbox().getChildFile ("BTKS2345-notes.ybt").existsAsFile()) << "a name of no take, kept";

    // A closed session's file is removed, unlike the refused one, which stays in the folder.
    ASSERT_TRUE (yb::test::pumpUntil ([&] { return ! outbox().getChildFile ("GHST2345-take-4-d.ybt").exists(); },
                                      3 * uploadedWithinMs));
    EXPECT_EQ (controller->takeNotice, yb::BoothOutbox::closedNotice) << "its session has closed";
    EXPECT_TRUE (delivered ("take-3-c.ybt"));

    const auto requests = takeRequests();
    // Five files were put in, but the one named for no take is not asked about, and the refused
    // one is asked about once.
    ASSERT_EQ (requests.size(), 4u);
    const char* order[] { "BTKS2345-take-1-a.ybt", "BTKS2345-take-2-b.ybt", "BTKS2345-take-3-c.ybt", "GHST2345-take-4-d.ybt" };
    for (size_t i = 0; i < requests.size(); ++i)
    {
        EXPECT_EQ (requests[i].first, order[i]);
        // A little under two seconds, to leave room for the travel time of the requests.
        if (i > 0)
            EXPECT_GE (requests[i].second - requests[i - 1].second, 1.9) << "two seconds apart at the earliest";
    }

    // A server error keeps the file, and nothing else goes meanwhile.
    studio.post ("/studio/booth/fail?step=take&status=500&count=10");
    putPack ("BTKS2345-take-5-e.ybt");
    putPack ("BTKS2345-take-6-f.ybt");
    ASSERT_TRUE (yb::test::pumpUntil ([&] { return takeRequests().size() == 5; }, 2 * uploadedWithinMs));
    // Long enough for two more looks at the outbox, at either of which take-6 or a second try of
    // take-5 would show up as a sixth request.
    yb::test::pumpFor (4500);
    EXPECT_EQ (takeRequests().size(), 5u) << "not tried again before 30 seconds";
    EXPECT_TRUE (outbox().getChildFile ("BTKS2345-take-5-e.ybt").existsAsFile());
    // The two new files. Take-1 and the notes are still in the folder but do not count as being
    // sent.
    EXPECT_EQ (controller->view.shownModel().boothTakesSending, 2);
}

TEST_F (BoothTakesTest, ALongUploadDoesNotHoldUpALookup)
{
    registerBooth (boothCode, "encoding=wav&seconds=2");
    putPack ("BTKS2345-take-1-a.ybt");
    // Longer than the 3 seconds the lookup gets below, so a lookup that had to queue behind this
    // upload would run out of time.
    studio.post ("/studio/booth/hold?seconds=10");

    auto controller = makeController();
    ASSERT_TRUE (yb::test::pumpUntil ([&] { return takeRequests().size() == 1; }, 2 * uploadedWithinMs));
    yb::test::pumpFor (300); // the PUT is under way, and held

    const auto asked = juce::Time::getMillisecondCounterHiRes();
    controller->connect (boothCode);
    ASSERT_TRUE (yb::test::pumpUntil ([&] { return ! controller->lookupPending(); }, 3000))
        << "the lookup waited behind the upload";
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - asked, 3000.0);
    EXPECT_NE (controller->cloudBeat(), nullptr);
    // Shows that the lookup was answered during the upload and not after a hold that had ended
    // early.
    EXPECT_FALSE (delivered ("take-1-a.ybt")) << "the upload is still held";

    studio.post ("/studio/booth/hold?seconds=0");
    EXPECT_TRUE (yb::test::pumpUntil ([&] { return delivered ("take-1-a.ybt"); }, uploadedWithinMs));
}

// The same fixture, under ThreadSanitizer with the other *Threads suites.
class BoothTakesThreads : public BoothTakesTest
{
};

TEST_F (BoothTakesThreads, QuittingDuringAnUploadNeitherWaitsForItNorHearsItsAnswer)
{
    registerBooth (boothCode, "encoding=wav&seconds=1");
    putPack ("BTKS2345-take-1-a.ybt");
    studio.post ("/studio/booth/hold?seconds=8");

    auto controller = makeController();
    ASSERT_TRUE (yb::test::pumpUntil ([&] { return takeRequests().size() == 1; }, 2 * uploadedWithinMs));
    yb::test::pumpFor (300);

    const auto quitting = juce::Time::getMillisecondCounterHiRes();
    // The destructor runs here, on the message thread, with the PUT still held for up to 8
    // seconds. Less than one second for it rules out that it waited for the upload to end.
    controller = nullptr;
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - quitting, 1000.0) << "the held upload was waited for";

    // The upload ends by itself; its answer finds nobody and does nothing.
    studio.post ("/studio/booth/hold?seconds=0");
    // The message loop keeps running, so an answer that was still passed on to the destroyed
    // controller would arrive now, where ThreadSanitizer or a crash would show it.
    yb::test::pumpFor (2000);
    EXPECT_TRUE (outbox().getChildFile ("BTKS2345-take-1-a.ybt").existsAsFile()) << "kept for the next run";
}
