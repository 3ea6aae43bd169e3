// Take lanes through the real controller: takes recorded against the test
// studio become lanes that play back, through the engine driven as a
// device, exactly as they were recorded and in time with their beat; the
// lanes follow their files when the song is named or changed, show the
// current song's, and wait for no take. The producer's beat is drawn where
// it played, afresh each session.

#include "session/RecordingRig.h"
#include "songs/Songs.h"
#include "support/Sox.h"
#include "takes/LocalTakes.h"

#include <cmath>

using yb::test::DeviceDriver;
using yb::test::pumpFor;
using yb::test::pumpUntil;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double ppqPerSample = 120.0 / (48000.0 * 60.0); // the studio's beat, on the driver's device
constexpr int block = yb::test::blockSize;
constexpr int latency = 480;
// One 24-bit step: the take files hold 24-bit samples.
constexpr double step24 = 1.0 / 8388608.0;

// What the engine played of one listen: where it began (a block boundary)
// and how far it got.
struct Heard
{
    int firstBlock = -1;
    int blocks = 0; // blocks that played the take
};

// The n-th time (from 0) listen-back began in what the driver kept.
Heard listenNumber (const DeviceDriver& driver, int n)
{
    Heard heard;
    const auto& positions = driver.listenPositions;
    for (size_t b = 0; b < positions.size(); ++b)
    {
        const bool playing = positions[b] >= 0.0;
        const bool before = b > 0 && positions[b - 1] >= 0.0;
        if (playing && ! before && n-- == 0)
            heard.firstBlock = (int) b;
        if (heard.firstBlock >= 0)
        {
            if (! playing)
                break;
            ++heard.blocks;
        }
    }
    return heard;
}

class LanesTest : public ::testing::Test, public yb::test::RecordingRig
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (studio.started());
        controller = makeController();
        ASSERT_TRUE (join (*controller));
    }

    const yb::TakeLanes& lanes() const { return controller->takeLanes(); }

    juce::File songFolder() const
    {
        return controller->filing().current().has_value() ? controller->filing().current()->folder : juce::File();
    }

    // Records a take of `samples` against the beat already queued and waits
    // for it to be finished; returns its first file.
    juce::File recordTake (int samples)
    {
        controller->toggleRecording();
        record (*controller, samples);
        controller->toggleRecording();
        EXPECT_TRUE (pumpUntil ([&] { return ! controller->recorder().finishing(); }, 2000));
        return songFolder().getChildFile ("take-" + juce::String (controller->recorder().takeNumber()) + "-bar1.wav");
    }

    const yb::ArtistModel& model()
    {
        controller->updateView();
        return controller->view.shownModel();
    }

    // A new session in the same room, with the beat playing on.
    void rejoin()
    {
        const auto before = controller->filing().sessionId();
        controller->connect (studio.code());
        ASSERT_TRUE (pumpUntil ([&] { return controller->filing().sessionId() != before && controller->producerIsHere(); }, 10000));
        const auto played = (juce::int64) std::llround (controller->engine.playheadPpq.load() * samplesPerBeat);
        pushBeat (controller->engine, played, 10 * 48000);
    }

    bool playing() const { return controller->engine.listenPpq.load() >= 0.0; }

    std::unique_ptr<MainComponent> controller;
};
} // namespace

TEST_F (LanesTest, AClickPlaysTheTakeAsRecordedInTimeWithItsBeatAndASecondClickStopsIt)
{
    // With the latency compensated, a take from the top of the beat begins
    // just before position 0: its file starts at 0, and so must playback.
    controller->engine.latencySamples = latency;
    pushBeat (controller->engine, 0, 4 * 48000);
    const auto wav = recordTake (48000);

    ASSERT_EQ (lanes().all().size(), 1u);
    const auto& lane = lanes().all()[0];
    ASSERT_EQ (lane.parts.size(), 1u);
    EXPECT_NEAR (lane.parts[0].start, -latency * ppqPerSample, 1.0e-9);
    EXPECT_EQ (lane.parts[0].files, std::vector<juce::File> { wav }) << "named once the take was finished";
    EXPECT_EQ ((double) juce::JSON::parse (wav.withFileExtension ("json"))["startPpq"], 0.0);
    const auto recorded = yb::test::soxSamples (wav);
    ASSERT_EQ ((int) recorded.size(), 48000 - latency);

    controller->engine.volume = 0.5f;
    DeviceDriver driver (controller->engine);

    controller->listen (0);
    ASSERT_TRUE (pumpUntil ([&] { return controller->engine.listenPpq.load() > 0.5; }, 3000));
    EXPECT_EQ (model().listenIndex, 0);
    controller->listen (0);
    EXPECT_FALSE (playing()) << "the second click stops it";
    EXPECT_EQ (model().listenIndex, -1);

    pumpFor (100);
    controller->listen (0);
    ASSERT_TRUE (pumpUntil ([&] { return playing(); }, 3000));
    ASSERT_TRUE (pumpUntil ([&] { return ! playing(); }, 4000)) << "played to its end";
    EXPECT_EQ (model().listenIndex, -1);
    pumpFor (50);
    driver.stop();

    // The second listen, from its first block: the file times the volume on
    // both channels, and the position moving on from 0 with every sample.
    const auto heard = listenNumber (driver, 1);
    ASSERT_GE (heard.firstBlock, 0);
    const auto length = (int) recorded.size();
    EXPECT_EQ (heard.blocks, (length + block - 1) / block);

    for (int b = 0; b < heard.blocks; ++b)
        ASSERT_NEAR (driver.listenPositions[(size_t) (heard.firstBlock + b)],
                     std::min ((b + 1) * block, length) * ppqPerSample, 1.0e-9)
            << "block " << b;

    const auto first = (size_t) heard.firstBlock * block;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < (size_t) length + block; ++i)
            ASSERT_NEAR (driver.played[c][first + i], i < (size_t) length ? recorded[i] * 0.5 : 0.0, step24 / 16)
                << "channel " << c << ", sample " << i;
}

TEST_F (LanesTest, ATakeThatLoopsPlaysEachPassFromItsOwnFile)
{
    // The producer loops the first bar: the take goes back to position 0
    // and on into a second file, drawn as a second pass.
    pushBeat (controller->engine, 0, 4 * samplesPerBeat);
    pushBeat (controller->engine, 0, 4 * samplesPerBeat);
    recordTake (8 * samplesPerBeat);

    ASSERT_EQ (lanes().all().size(), 2u);
    const auto first = songFolder().getChildFile ("take-1-bar1.wav");
    const auto second = songFolder().getChildFile ("take-1-bar1 (2).wav");
    EXPECT_EQ (lanes().all()[0].pass, 1);
    EXPECT_EQ (lanes().all()[1].pass, 2);
    EXPECT_EQ (lanes().all()[0].parts[0].files, std::vector<juce::File> { first });
    EXPECT_EQ (lanes().all()[1].parts[0].files, std::vector<juce::File> { second });

    const auto recorded = yb::test::soxSamples (second);
    ASSERT_EQ ((int) recorded.size(), 4 * samplesPerBeat);
    DeviceDriver driver (controller->engine);
    controller->listen (1);
    ASSERT_TRUE (pumpUntil ([&] { return playing(); }, 3000));
    ASSERT_TRUE (pumpUntil ([&] { return ! playing(); }, 4000));
    driver.stop();

    const auto heard = listenNumber (driver, 0);
    ASSERT_GE (heard.firstBlock, 0);
    const auto start = (size_t) heard.firstBlock * block;
    for (size_t i = 0; i < recorded.size(); ++i)
        ASSERT_NEAR (driver.played[0][start + i], recorded[i], step24 / 16) << "sample " << i;
}

TEST_F (LanesTest, ListeningWaitsForNoTake)
{
    pushBeat (controller->engine, 0, 10 * 48000);
    recordTake (24000);

    // Not while a take records, nor while it is being finished.
    controller->toggleRecording();
    controller->listen (0);
    EXPECT_EQ (controller->takeLanes().loading(), false);
    record (*controller, 4800);
    controller->toggleRecording();
    ASSERT_TRUE (controller->recorder().finishing());
    controller->listen (0);
    EXPECT_EQ (controller->takeLanes().loading(), false);
    ASSERT_TRUE (pumpUntil ([&] { return ! controller->recorder().finishing(); }, 2000));
    pumpFor (200);
    EXPECT_FALSE (playing());

    // Between takes it plays; a lane still being read when a take starts
    // never plays.
    controller->listen (0);
    ASSERT_TRUE (pumpUntil ([&] { return playing(); }, 3000));
    controller->listen (1);
    ASSERT_TRUE (pumpUntil ([&] { return playing() && model().listenIndex == 1; }, 3000)) << "another lane takes over";
    controller->listen (0);
    controller->toggleRecording();
    EXPECT_FALSE (playing());
    pumpFor (300);
    EXPECT_FALSE (playing());
    EXPECT_EQ (model().listenIndex, -1);
    controller->toggleRecording();
}

TEST_F (LanesTest, ALaneWhoseFilesAreGoneSaysSo)
{
    pushBeat (controller->engine, 0, 4 * 48000);
    const auto wav = recordTake (24000);
    ASSERT_TRUE (wav.deleteFile());

    controller->listen (0);
    ASSERT_TRUE (pumpUntil ([&] { return controller->takeNotice.isNotEmpty(); }, 3000));
    EXPECT_EQ (controller->takeNotice, "Couldn't find that take's recording in Music/Yarrowby/My Takes.");
    EXPECT_FALSE (playing());
    EXPECT_EQ (model().listenIndex, -1);
}

TEST_F (LanesTest, ALaneFollowsItsTakeWhenTheSongIsNamedAndWhenItMoves)
{
    pushBeat (controller->engine, 0, 4 * 48000);
    recordTake (24000);
    const auto untitled = songFolder();
    ASSERT_EQ (untitled.getFileName(), "Untitled");

    // Named: the new song's folder is the old one renamed.
    controller->nameSong ("Night Drive");
    const auto named = takesFolder().getChildFile ("Night Drive/take-1-bar1.wav");
    ASSERT_TRUE (named.existsAsFile());
    EXPECT_EQ (lanes().all()[0].parts[0].files, std::vector<juce::File> { named });
    controller->listen (0);
    ASSERT_TRUE (pumpUntil ([&] { return playing(); }, 3000)) << "it still plays";
    controller->listen (0);

    // Moved to another song: the lane goes with its file, into that song.
    const auto other = yb::Songs (takesFolder()).create ("Other", "", "");
    controller->useSong (other, false);
    ASSERT_TRUE (pumpUntil ([&] { return controller->filing().idle(); }, 5000));
    const auto moved = other.folder.getChildFile ("take-1-bar1.wav");
    ASSERT_TRUE (moved.existsAsFile());
    EXPECT_EQ (lanes().all()[0].parts[0].files, std::vector<juce::File> { moved });
    EXPECT_EQ (lanes().all()[0].song, other.id);
    // The view's copy of the lane follows the move, and stays the same copy
    // while nothing changes.
    const auto shown = model().takeLanes;
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0]->parts[0].files, std::vector<juce::File> { moved });
    EXPECT_EQ (shown[0]->song, other.id);
    EXPECT_EQ (model().takeLanes[0], shown[0]);

    controller->listen (0);
    ASSERT_TRUE (pumpUntil ([&] { return playing(); }, 3000));
    EXPECT_TRUE (controller->takeNotice.isEmpty());
}

TEST_F (LanesTest, TheSongViewShowsTheCurrentSongsLanesAndCountsInThem)
{
    pushBeat (controller->engine, 0, 10 * 48000);
    recordTake (24000);
    ASSERT_EQ (model().takeLanes.size(), 1u);
    const auto firstSongsLane = model().takeLanes[0];

    // A new session files its take in a new song: the old lane is kept but
    // not shown.
    rejoin();
    recordTake (24000);
    EXPECT_EQ (songFolder().getFileName(), "Untitled 2");
    ASSERT_EQ (lanes().all().size(), 2u);
    ASSERT_EQ (model().takeLanes.size(), 1u);
    EXPECT_EQ (model().takeLanes[0]->take, 2);

    // The view's lane 0 is the controller's lane 1.
    controller->listen (1);
    ASSERT_TRUE (pumpUntil ([&] { return playing(); }, 3000));
    EXPECT_EQ (model().listenIndex, 0);
    const auto shown = model().takeLanes[0];
    controller->view.onListen (*shown);
    EXPECT_FALSE (playing()) << "the view's click on the lane playing stops it";
    controller->view.onListen (*shown);
    ASSERT_TRUE (pumpUntil ([&] { return playing(); }, 3000));
    EXPECT_EQ (lanes().all()[1].take, 2);
    EXPECT_EQ (model().listenIndex, 0);

    // A click the view took while it still showed the first song plays
    // that song's take, not the lane now drawn in its place.
    controller->view.onListen (*shown);
    controller->view.onListen (*firstSongsLane);
    ASSERT_TRUE (pumpUntil ([&] { return playing(); }, 3000));
    EXPECT_EQ (model().listenIndex, -1) << "take 1 is not in the song shown";
}

TEST_F (LanesTest, ALaneRecordedAt44kPlaysOnA48kDeviceAsSoxConvertsIt)
{
    // Recorded on a 44.1 kHz device, to a beat at that rate, from a tone.
    yb::test::FixedRateDevice at44 { 44100.0 };
    controller->engine.audioDeviceAboutToStart (&at44);
    float silence[1] = {}, left[1] = {}, right[1] = {};
    const float* noInput[] = { silence };
    float* outputs[] = { left, right };
    controller->engine.audioDeviceIOCallbackWithContext (noInput, 1, outputs, 2, 1, {}); // carries out the join's flush

    for (int done = 0; done < 4 * 44100; done += 4410)
    {
        yb::Piece piece;
        piece.startSample = done;
        piece.ppq = done * 120.0 / (44100.0 * 60.0);
        piece.sampleRate = 44100.0;
        piece.audio.setSize (2, 4410);
        piece.audio.clear();
        ASSERT_TRUE (controller->engine.queue.push (piece, 1000.0 + done * 1000.0 / 44100.0));
    }

    const auto tone = [] (juce::int64 i)
    {
        const auto t = (double) i / 44100.0;
        return (float) (0.4 * std::sin (2.0 * pi * 440.0 * t) + 0.3 * std::sin (2.0 * pi * 1250.0 * t + 1.0));
    };

    controller->toggleRecording();
    std::vector<float> input (256), outLeft (256), outRight (256);
    for (juce::int64 at = 0; at < 44100;)
    {
        for (int n = 0; n < 4410; n += 256, at += 256)
        {
            for (int i = 0; i < 256; ++i)
                input[(size_t) i] = tone (at + i);
            const float* inputs[] = { input.data() };
            float* outs[] = { outLeft.data(), outRight.data() };
            controller->engine.audioDeviceIOCallbackWithContext (inputs, 1, outs, 2, 256, {});
        }
        const auto ticks = controller->ticks();
        ASSERT_TRUE (pumpUntil ([&] { return controller->ticks() > ticks; }, 2000));
    }
    controller->toggleRecording();
    ASSERT_TRUE (pumpUntil ([&] { return ! controller->recorder().finishing(); }, 2000));

    const auto wav = songFolder().getChildFile ("take-1-bar1.wav");
    ASSERT_EQ (yb::test::soxi (wav, "-r"), "44100");
    const auto length = yb::test::soxi (wav, "-s").getIntValue();

    // Played on the 48 kHz device.
    yb::test::becomeTheDevice (controller->deviceManager, controller->engine);
    DeviceDriver driver (controller->engine);
    controller->listen (0);
    ASSERT_TRUE (pumpUntil ([&] { return playing(); }, 3000));
    ASSERT_TRUE (pumpUntil ([&] { return ! playing(); }, 4000));
    driver.stop();

    const auto converted = (int) std::ceil (length * 48000.0 / 44100.0);
    const auto heard = listenNumber (driver, 0);
    ASSERT_GE (heard.firstBlock, 0);
    EXPECT_EQ (heard.blocks, (converted + block - 1) / block) << "as long as the take, not 8.8 % shorter";
    EXPECT_NEAR (driver.listenPositions[(size_t) (heard.firstBlock + heard.blocks - 1)],
                 lanes().all()[0].parts[0].start + converted * ppqPerSample, 1.0e-9);

    const auto raw = home / "converted.raw";
    ASSERT_TRUE (yb::test::runTool ({ "sox", wav.getFullPathName(), "-t", "raw", "-e", "floating-point", "-b", "32",
                                      "-L", raw.getFullPathName(), "rate", "-v", "48000" }));
    juce::MemoryBlock bytes;
    raw.loadFileAsData (bytes);
    std::vector<float> reference (bytes.getSize() / 4);
    std::memcpy (reference.data(), bytes.getData(), reference.size() * 4);
    ASSERT_GE ((int) reference.size(), converted - 1);

    float worst = 0.0f;
    const auto first = (size_t) heard.firstBlock * block;
    for (size_t i = 64; i + 64 < reference.size(); ++i)
        worst = std::max (worst, std::abs (driver.played[0][first + i] - reference[i]));
    EXPECT_LT (worst, 5.0e-4f);
}

TEST_F (LanesTest, TheBeatIsDrawnWhereItPlayedAndEachSessionDrawsItAfresh)
{
    DeviceDriver driver (controller->engine);
    studio.post ("/studio/beat/start?encoding=rsp2&path=ws&signal=clicks&from=0&seconds=2");
    ASSERT_TRUE (pumpUntil ([&] { return ! (bool) studio.get ("/studio/beat/status")["running"]; }, 6000));
    pumpFor (200);
    driver.stop();

    // Two seconds at 120 bpm: 96 slots of 1000 samples, each the loudest
    // sample of either channel there. A sample on the very boundary of two
    // slots may round into either.
    const auto bytes = studio.getBytes ("/studio/beat/source?signal=clicks&rate=48000&channels=2&start=0&count=96001");
    ASSERT_EQ (bytes.getSize(), 96001u * 2 * sizeof (float));
    const auto* samples = static_cast<const float*> (bytes.getData());
    const auto loudest = [&] (int from, int to)
    {
        float peak = 0.0f;
        for (int i = std::max (from, 0); i < to; ++i)
            peak = std::max ({ peak, std::abs (samples[i]), std::abs (samples[96001 + i]) });
        return peak;
    };

    const auto* mainMix = model().mainMix;
    ASSERT_NE (mainMix, nullptr);
    ASSERT_EQ (mainMix->slots.size(), 96u);
    EXPECT_EQ (mainMix->slots.begin()->first, 0);
    EXPECT_GT (loudest (0, 96000), 0.1f) << "the clicks are heard";
    for (const auto& [slot, level] : mainMix->slots)
    {
        const auto s = (int) slot;
        EXPECT_GE (level, loudest (s * 1000 + 1, s * 1000 + 999)) << "slot " << s;
        EXPECT_LE (level, loudest (s * 1000 - 1, s * 1000 + 1001)) << "slot " << s;
    }

    // The producer of the next session may play another beat.
    const auto before = controller->filing().sessionId();
    controller->connect (studio.code());
    ASSERT_TRUE (pumpUntil ([&] { return controller->filing().sessionId() != before; }, 10000));
    EXPECT_TRUE (model().mainMix->slots.empty());
}

TEST_F (LanesTest, TheTakesOnDiskAreIndexedOffTheMessageThread)
{
    pushBeat (controller->engine, 0, 4 * 48000);
    const auto wav = recordTake (24000);

    controller->findLocalTakes();
    EXPECT_TRUE (controller->localTakes().empty()) << "the index arrives later";
    ASSERT_TRUE (pumpUntil ([&] { return ! controller->localTakes().empty(); }, 3000));
    EXPECT_EQ (controller->localTakes(), (std::map<juce::String, juce::File> { { "take-1-bar1", wav } }));
}
