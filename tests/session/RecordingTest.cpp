// Takes recorded by the real controller against the test studio: the take
// the producer rebuilds equals the file on disk, also across a dropped relay;
// the producer's record command; where the files go; a write failure.

#include "session/RecordingRig.h"
#include "platform/HttpCall.h"
#include "support/SilentPath.h"
#include "support/Sox.h"

#include <ostream>

using yb::test::pumpFor;
using yb::test::pumpUntil;
using yb::test::RecordingRig;

namespace
{
// One 24-bit step: the file on disk holds 24-bit samples.
constexpr double step24 = 1.0 / 8388608.0;
// At 48 kHz this is 10 ms. The delivery test expects the take to be stamped that much earlier than
// the beat: 96000 - 480 = 95520.
constexpr int latency = 480;
// 4 beats of 24000 samples make 96000. For its first piece pushBeat works out ppq 4.0 and bar
// index 1, as it counts bars from 0.
constexpr juce::int64 beatStart = 4 * RecordingRig::samplesPerBeat; // bar 2
// Three seconds, which record() plays in 30 ticks of 4800 samples.
constexpr int takeSamples = 3 * 48000;

// One way a take can travel to the producer. The test turns the three flags into the studio's
// configuration and into what it expects back.
struct Delivery
{
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores, as GoogleTest demands.
    const char* name;
    bool numbered;
    bool flac;
    bool drop;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Delivery. Without it a failure would print the struct's raw bytes.
void PrintTo (const Delivery& c, std::ostream* os)
{
    *os << c.name;
}

// A status other than 200 fails the test without stopping it: the caller still gets whatever body
// came back.
juce::MemoryBlock fetch (const yb::test::Studio& studio, const juce::String& path)
{
    int status = 0;
    auto body = yb::httpCall ("GET", studio.apiUrl() + path, {}, {}, status, 10000);
    EXPECT_EQ (status, 200) << path;
    return body;
}

std::vector<double> samplesOf (const juce::File& file)
{
    return yb::test::soxSamples (file);
}

// The keys of the take messages the producer received, in their order.
std::vector<juce::int64> pieceKeysReceived (const yb::test::Studio& studio)
{
    std::vector<juce::int64> keys;
    const auto answer = studio.get ("/studio/producer/received");
    if (const auto* messages = answer["messages"].getArray())
        for (const auto& m : *messages)
        {
            // A numbered message is an RSTP around an inner one and is keyed by its seq; a plain
            // RSP2 or RSPF is keyed by its first sample. The end of take, RSTE, is left out in
            // both forms, so the keys stand for audio pieces only.
            const auto tag = m["tag"].toString();
            if (tag == "RSTP" && m["inner"]["tag"].toString() != "RSTE")
                keys.push_back ((juce::int64) m["seq"]);
            else if (tag == "RSP2" || tag == "RSPF")
                keys.push_back ((juce::int64) m["startSample"]);
        }
    return keys;
}

class RecordingTest : public ::testing::Test, public RecordingRig
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // studio.
    void SetUp() override { ASSERT_TRUE (studio.started()); }

    juce::File songFolder (const MainComponent& controller) const
    {
        return controller.filing().current().has_value() ? controller.filing().current()->folder : juce::File();
    }

    juce::var takeSummary (int take) const { return studio.get ("/studio/producer/takes/" + juce::String (take)); }

    // Three conditions, since none is enough alone: the recorder has finished the take, the outbox
    // holds nothing more, and the producer calls the take complete. An empty outbox does not prove
    // delivery, as leaving a session empties it too. The two local checks come first, so that a
    // pumpUntil loop asks the studio only once they hold.
    bool producerHasTheWholeTake (const MainComponent& controller, int take) const
    {
        return ! controller.recorder().finishing() && controller.recorder().outbox().heldBytes() == 0
               && (bool) takeSummary (take)["complete"];
    }
};

// RecordingTest is already a testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class TakeDeliveryTest : public RecordingTest, public ::testing::WithParamInterface<Delivery>
{
};
} // namespace

TEST_P (TakeDeliveryTest, ProducersTakeEqualsTheFileOnDisk)
{
    const auto mode = GetParam();
    // Sent before joining, because join() waits until the producer's announcements match these
    // flags. In the drop cases acknowledgements come 300 ms late, so that pieces are still
    // unacknowledged when the relay goes. PlainFlacAcrossADrop posts {"flac": true, "numbered":
    // false, "ack_delay_ms": 300}.
    studio.post ("/studio/producer/config",
                 juce::String ("{\"flac\": ") + (mode.flac ? "true" : "false") + ", \"numbered\": "
                     + (mode.numbered ? "true" : "false") + (mode.drop ? ", \"ack_delay_ms\": 300" : "") + "}");

    auto controller = makeController();
    ASSERT_TRUE (join (*controller, mode.flac, mode.numbered));
    controller->engine.latencySamples = latency;
    // 240000 samples, two seconds more than the take, so the beat does not run out while
    // recording.
    pushBeat (controller->engine, beatStart, takeSamples + 96000);

    controller->toggleRecording();
    const auto take = controller->recorder().takeNumber();
    EXPECT_EQ (take, 1);

    // Ticks count from 0 and the callback runs after the tick's audio, so the drop comes after 11
    // * 4800 = 52800 of the 144000 samples, in the middle of the take.
    record (*controller, takeSamples, [&] (int tick) {
        if (mode.drop && tick == 10)
            studio.post ("/studio/relay/drop");
    });
    controller->toggleRecording();

    // Stopping only begins the end of the take; the controller's timer finishes it, so the message
    // loop has to run before anything is compared.
    ASSERT_TRUE (pumpUntil ([&] { return producerHasTheWholeTake (*controller, take); }, 20000))
        << juce::JSON::toString (takeSummary (take), true);
    const auto summary = takeSummary (take);
    EXPECT_EQ ((int) summary["endCount"], controller->recorder().pieceSequence());
    // This holds across a drop too: pieces that arrived twice show up under duplicates and do not
    // raise this count.
    EXPECT_EQ ((int) summary["pieces"], controller->recorder().pieceSequence());
    EXPECT_EQ ((juce::int64) summary["startSample"], beatStart - latency);
    // Comparing the whole list also shows that no piece of the take came in the other encoding.
    EXPECT_EQ (juce::JSON::toString (summary["encodings"], true), mode.flac ? "[\"RSPF\"]" : "[\"RSP2\"]");
    EXPECT_EQ (controller->recorder().outbox().takePiecesLost, 0);
    EXPECT_EQ (controller->takeNotice, "");

    if (mode.drop)
    {
        EXPECT_GT (studio.relayEvents ("join").size(), 2) << "the artist joined again";
        EXPECT_GT ((int) summary["duplicates"], 0) << "what was in flight went again";

        // Sent again in order: the keys rise, except once, where the resend
        // goes back to the oldest unacknowledged message.
        const auto keys = pieceKeysReceived (studio);
        int restarts = 0;
        // Keys 0, 4800, 9600, 4800, 9600, 14400 give one restart, at the step from 9600 back to
        // 4800. An equal neighbour counts as well, so a piece sent twice in a row would show.
        for (size_t i = 1; i < keys.size(); ++i)
            restarts += keys[i] <= keys[i - 1] ? 1 : 0;
        EXPECT_EQ (restarts, 1);
    }

    // The file on disk: the microphone from the beat's first captured sample.
    const auto wav = songFolder (*controller).getChildFile ("take-1-bar1.wav");
    ASSERT_TRUE (wav.existsAsFile());
    const auto onDisk = samplesOf (wav);
    ASSERT_EQ ((int) onDisk.size(), (int) controller->recorder().recordedSamples());
    // Sample i of the file is micSample (i) because micPosition starts at 0 and the beat was
    // queued before any microphone signal was played; the flush callback in pushBeat does not
    // advance it. The signal lies exactly on 24-bit steps, so half a step of tolerance still tells
    // neighbouring values apart.
    for (size_t i = 0; i < onDisk.size(); ++i)
        ASSERT_NEAR (onDisk[i], micSample ((juce::int64) i), step24 / 2) << "sample " << i;

    const auto rebuilt = home / "producer.wav";
    const auto bytes = fetch (studio, "/studio/producer/takes/" + juce::String (take) + ".wav");
    ASSERT_TRUE (rebuilt.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto atProducer = samplesOf (rebuilt);
    // Equal lengths are required first, as the loop indexes both vectors by the same i.
    ASSERT_EQ (atProducer.size(), onDisk.size());
    for (size_t i = 0; i < onDisk.size(); ++i)
        ASSERT_NEAR (atProducer[i], onDisk[i], step24) << "sample " << i;
}

// The flags stand in the order numbered, flac, drop, and the eight rows are all their
// combinations. The lambda makes the name the suffix, as in
// Session/TakeDeliveryTest.ProducersTakeEqualsTheFileOnDisk/PlainFlac.
INSTANTIATE_TEST_SUITE_P (Session, TakeDeliveryTest,
                          testing::Values (Delivery { "PlainFloat", false, false, false },
                                           Delivery { "PlainFlac", false, true, false },
                                           Delivery { "NumberedFloat", true, false, false },
                                           Delivery { "NumberedFlac", true, true, false },
                                           Delivery { "PlainFloatAcrossADrop", false, false, true },
                                           Delivery { "PlainFlacAcrossADrop", false, true, true },
                                           Delivery { "NumberedFloatAcrossADrop", true, false, true },
                                           Delivery { "NumberedFlacAcrossADrop", true, true, true }),
                          [] (const testing::TestParamInfo<Delivery>& info) { return std::string (info.param.name); });

TEST_F (RecordingTest, ARelayPathThatGoesSilentIsGivenUpAndRejoinedAndTheTakeStillArrivesWhole)
{
    yb::test::SilentPath path (studio.relayUrl().fromLastOccurrenceOf (":", false, false).getIntValue());
    ASSERT_TRUE (path.started());
    // Only the relay connection runs through the path. The studio's own queries go to it directly
    // and still work during the silence.
    auto controller = makeController ("ws://127.0.0.1:" + juce::String (path.port()));
    constexpr int idleMs = 2000;
    controller->relay.socket.setIdleTimeoutForTesting (std::chrono::milliseconds (idleMs));
    ASSERT_TRUE (join (*controller));
    // 576000 samples, enough for the longest run: the wait below lasts up to 3.5 s, about 70 ticks
    // of 50 ms or 336000 samples, and 48000 are recorded before and after it.
    pushBeat (controller->engine, 0, 12 * 48000);

    controller->toggleRecording();
    const auto take = controller->recorder().takeNumber();
    record (*controller, 48000);

    // Nothing gets through any more, yet no connection is closed and no
    // write fails: only the relay's silence can tell. Recording goes on.
    path.goSilent();
    const auto silentAt = juce::Time::getMillisecondCounterHiRes();
    const auto lost = juce::String::fromUTF8 ("Connection lost. Reconnecting\xe2\x80\xa6");

    // Waits by recording instead of just pumping, so that the take keeps growing through the
    // silence. It ends at the notice or after 3.5 s, and the assertion that follows tells which.
    while (controller->session().sessionError != lost
           && juce::Time::getMillisecondCounterHiRes() - silentAt < idleMs + 1500)
        record (*controller, 4800);

    ASSERT_EQ (controller->session().sessionError, lost) << "within the idle time-out";
    EXPECT_TRUE (controller->session().live());
    EXPECT_TRUE (controller->engine.recording.load());
    // Counted before the path comes back, so that a higher number later can only mean a join made
    // after the loss.
    const auto joinsBefore = studio.relayEvents ("join").size();

    path.comeBack();
    record (*controller, 48000);
    controller->toggleRecording();

    ASSERT_TRUE (pumpUntil ([&] { return producerHasTheWholeTake (*controller, take); }, 20000))
        << juce::JSON::toString (takeSummary (take), true);
    EXPECT_GT (studio.relayEvents ("join").size(), joinsBefore) << "the artist joined again";
    // What went into the silence never arrived: only sending it again after
    // the rejoin made the take whole.
    EXPECT_GT (controller->recorder().outbox().takePiecesSent, controller->recorder().pieceSequence());
    EXPECT_EQ (controller->recorder().outbox().takePiecesLost, 0);
    EXPECT_EQ ((int) takeSummary (take)["samples"], (int) controller->recorder().recordedSamples());
}

TEST_F (RecordingTest, ProducersRecordCommandStartsAndStopsATakeFiledInTheSong)
{
    auto controller = makeController();
    ASSERT_TRUE (join (*controller));
    pushBeat (controller->engine, 0, 96000 + 48000);

    studio.post ("/studio/producer/send?msg=rsrc&record=1");
    ASSERT_TRUE (pumpUntil ([&] { return controller->engine.recording.load(); }, 5000));
    // Not waited for: the ticks of the recording that follows give the command time to arrive
    // while the take is running.
    studio.post ("/studio/producer/send?msg=rsrc&record=1");
    record (*controller, 48000);
    EXPECT_TRUE (controller->engine.recording) << "a second start changes nothing";

    studio.post ("/studio/producer/send?msg=rsrc&record=0");
    ASSERT_TRUE (pumpUntil ([&] { return ! controller->engine.recording && ! controller->recorder().finishing(); }, 5000));
    EXPECT_EQ (controller->recorder().takesRecorded(), 1);

    // The take's files sit in the session's song, named for take and bar.
    const auto folder = songFolder (*controller);
    EXPECT_EQ (folder.getParentDirectory(), takesFolder());
    EXPECT_EQ (folder.getFileName(), "Untitled");
    EXPECT_TRUE (folder.getChildFile (".song").existsAsFile());
    const auto wav = folder.getChildFile ("take-1-bar1.wav");
    // soxi prints the number of samples for -s and the bits per sample for -b, both as text.
    EXPECT_EQ (yb::test::soxi (wav, "-s"), "48000");
    EXPECT_EQ (yb::test::soxi (wav, "-b"), "24");

    const auto sidecar = juce::JSON::parse (wav.withFileExtension ("json"));
    EXPECT_EQ ((int) sidecar["take"], 1);
    EXPECT_EQ (sidecar["song"].toString(), controller->filing().current()->id);
    EXPECT_EQ (sidecar["songName"].toString(), "Untitled");
    EXPECT_EQ (sidecar["session"].toString(), controller->filing().sessionId());
    EXPECT_EQ ((int) sidecar["lengthSamples"], 48000);
    EXPECT_FALSE ((bool) sidecar["ongoing"]);

    // The number was saved when the take started; the next take gets the next.
    EXPECT_TRUE (settingsFile().loadFileAsString().contains ("lastTake"));
    controller->toggleRecording();
    EXPECT_EQ (controller->recorder().takeNumber(), 2);
    controller->toggleRecording();
}

TEST_F (RecordingTest, StartDuringTheFinishingOfATakeIsIgnored)
{
    auto controller = makeController();
    ASSERT_TRUE (join (*controller));
    pushBeat (controller->engine, 0, 96000);

    controller->toggleRecording();
    record (*controller, 24000);
    // The message loop does not run between this call and the next, so the timer cannot finish the
    // take in between.
    controller->toggleRecording();
    controller->toggleRecording(); // before the timer finished the take
    EXPECT_FALSE (controller->engine.recording);
    EXPECT_EQ (controller->recorder().takeNumber(), 1);

    ASSERT_TRUE (pumpUntil ([&] { return ! controller->recorder().finishing(); }, 2000));
    EXPECT_FALSE (controller->engine.recording);
    EXPECT_EQ (studio.producerReceived ("RSTE").size(), 1) << "one end of take";
}

TEST_F (RecordingTest, ATakeWithoutSamplesSendsItsEndAndLeavesNoFile)
{
    auto controller = makeController();
    ASSERT_TRUE (join (*controller));

    // No beat is queued and the test never runs the audio callback, so the take stays empty
    // however long the pause lasts.
    controller->toggleRecording();
    pumpFor (120);
    controller->toggleRecording();

    ASSERT_TRUE (pumpUntil ([&] { return studio.producerReceived ("RSTE").size() == 1; }, 5000));
    EXPECT_EQ ((int) studio.producerReceived ("RSTE")[0]["pieces"], 0);
    EXPECT_EQ (songFolder (*controller).findChildFiles (juce::File::findFiles, false, "*.wav").size(), 0);
}

TEST_F (RecordingTest, AWriteFailureIsToldInOneSentenceAndTheProducerStillGetsTheTake)
{
    auto controller = makeController();
    ASSERT_TRUE (join (*controller));
    pushBeat (controller->engine, 0, 96000 + 48000);

    controller->toggleRecording();
    // The song's folder is taken away and a file put in its place: nothing
    // can be written there any more.
    const auto folder = songFolder (*controller);
    ASSERT_TRUE (folder.deleteRecursively());
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    record (*controller, 48000);
    EXPECT_EQ (controller->takeNotice, yb::TakeWriter::notSavedNotice);
    controller->toggleRecording();

    ASSERT_TRUE (pumpUntil ([&] { return producerHasTheWholeTake (*controller, 1); }, 10000));
    // All 48000 samples played arrive, so what the producer gets does not depend on the file on
    // disk.
    EXPECT_EQ ((int) takeSummary (1)["samples"], 48000);
    EXPECT_EQ (controller->takeNotice, yb::TakeWriter::notSavedNotice);
}

TEST_F (RecordingTest, LeavingWithPiecesUnsentCountsThemLostAndSaysWhereTheTakeIs)
{
    // The producer acknowledges, but too late: pieces stay unacknowledged.
    studio.post ("/studio/producer/config", R"({"flac": true, "ack_delay_ms": 5000})");
    auto controller = makeController();
    ASSERT_TRUE (join (*controller));
    pushBeat (controller->engine, 0, 4 * 24000 + 48000);

    controller->toggleRecording();
    // 96000 samples take 20 ticks, about one second, so the acknowledgements delayed by 5000 ms
    // cannot arrive before the artist leaves.
    record (*controller, 4 * 24000);
    // Leaving has to finish the take within this call: the next line checks it before the message
    // loop has run again.
    controller->leave();
    EXPECT_FALSE (controller->recorder().finishing()) << "the take was finished on leaving";
    pumpFor (100);

    // 96000 samples in 4 pieces come to 24000 each, one beat at 120 bpm.
    EXPECT_EQ (controller->recorder().pieceSequence(), 4);
    EXPECT_EQ (controller->recorder().outbox().takePiecesLost, 4) << "sent but unacknowledged, or never sent";
    EXPECT_EQ (controller->takeNotice, yb::TakeOutbox::lossNotice);
    // Nothing was acknowledged, so it is leaving that emptied the outbox; the pieces it held are
    // counted as lost above.
    EXPECT_EQ (controller->recorder().outbox().heldBytes(), 0u);
    EXPECT_TRUE (takesFolder().getChildFile ("Untitled/take-1-bar1.json").existsAsFile()) << "the take is whole on disk";
}
