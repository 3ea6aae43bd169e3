// The cloud's takes as the takes sheet gets them, against the studio: a take
// backed up from one computer lists on another, plays from the cloud (the
// service's download address with the bearer, the storage without it) or,
// once on disk, from its file with no request; a second click stops it; a
// delete goes audio first, and one the service half refused can be finished.
// A take fetched waits in a hidden file, never whole in memory, and the file
// goes whatever happens; a storage answer that points off the service or
// never ends plays nothing; a take at another rate plays as sox converts it.

#include <gtest/gtest.h>

#include "cloud/TakeFlac.h"
#include "platform/HttpCall.h"
#include "session/MainComponent.h"
#include "support/CloudTakes.h"
#include "support/EngineDriver.h"
#include "support/Sox.h"
#include "support/StudioAccounts.h"
#include "support/TempFolder.h"

#include <cmath>

using yb::test::pumpFor;
using yb::test::pumpUntil;

namespace
{
constexpr auto email = "email=ada%40example.com&used_bytes=0&quota_bytes=10000000000";
constexpr auto playFailed = "Couldn't play that take. Check your internet and try again.";

class CloudTakesTest : public ::testing::Test
{
public:
    void SetUp() override { ASSERT_TRUE (studio.started()); }

    // A computer of the account: its own home and settings, a token of its own.
    std::unique_ptr<MainComponent> computer (const yb::test::TempFolder& home, juce::String& token,
                                             const juce::String& apiUrl = {})
    {
        token = accounts.makeToken (email);
        {
            yb::SettingsFile prepared (home / "Yarrowby/Yarrowby Artist.settings");
            prepared.setValue (yb::settingsKeys::accountToken, token);
        }
        return std::make_unique<MainComponent> (MainComponent::Places {
            .settingsFile = home / "Yarrowby/Yarrowby Artist.settings",
            .relayUrl = studio.relayUrl(),
            .apiUrl = apiUrl.isNotEmpty() ? apiUrl : studio.apiUrl(),
            .takesFolder = home / "Music/Yarrowby/My Takes" });
    }

    // Backs one take up from a first computer, which then goes.
    void backUpFromAnotherComputer()
    {
        yb::test::TempFolder other;
        yb::test::writeTake (other / "Music/Yarrowby/My Takes", { "Demo", "take-3-bar1", "s", 2, 440.0f });
        juce::String token;
        auto a = computer (other, token);
        ASSERT_TRUE (pumpUntil ([&] { return accounts.requests ("/api/cloud/done").size() == 2; }, 20000));
        ASSERT_TRUE (pumpUntil ([&] { return ! a->cloudSync().running; }, 10000));
    }

    static const yb::CloudTake* listed (const MainComponent& c, const juce::String& stem)
    {
        const auto& takes = c.view.shownModel().cloudTakes;
        if (takes != nullptr)
            for (const auto& t : *takes)
                if (t.stem == stem)
                    return &t;
        return nullptr;
    }

    juce::Array<juce::var> storageGets() const
    {
        juce::Array<juce::var> found;
        const auto log = studio.get ("/studio/service/log");
        if (const auto* all = log["requests"].getArray())
            for (const auto& r : *all)
                if (r["method"].toString() == "GET" && r["path"].toString().startsWith ("/studio/cloud/get/"))
                    found.add (r);
        return found;
    }

    // The studio's storage transfer that last sent take-3-bar1.flac.
    juce::var lastAudioTransfer() const
    {
        juce::var found;
        const auto transfers = studio.get ("/studio/cloud/state?email=ada%40example.com")["transfers"];
        if (const auto* all = transfers.getArray())
            for (const auto& t : *all)
                if (t["kind"].toString() == "get" && t["name"].toString() == "take-3-bar1.flac")
                    found = t;
        return found;
    }

    // What a take played from the cloud left in the takes folder's hidden
    // place for downloads.
    juce::Array<juce::File> downloadsLeft() const
    {
        return (home / "Music/Yarrowby/My Takes/.playing").findChildFiles (juce::File::findFiles, false);
    }

    // Plays the take and waits for its fetch to end.
    static void playAndWait (MainComponent& c, const juce::String& stem)
    {
        c.playCloudTake (stem);
        pumpFor (60);
        ASSERT_TRUE (pumpUntil ([&] { return c.view.shownModel().cloudLoading.isEmpty(); }, 20000));
    }

    static void expectNothingPlays (const MainComponent& c)
    {
        EXPECT_EQ (c.view.shownModel().cloudMessage, playFailed);
        EXPECT_TRUE (c.view.shownModel().cloudPlaying.isEmpty());
        EXPECT_LT (c.engine.listenPpq.load(), 0.0);
    }

    yb::test::Studio studio;
    yb::test::StudioAccounts accounts { studio };
    yb::test::TempFolder home;
};

// A 24-bit mono FLAC of noise low-passed at 4 kHz: content a cubic converts
// well, and with no period a misaligned comparison could find.
juce::MemoryBlock lowNoiseFlac (const juce::File& file, double rate, int samples)
{
    juce::AudioBuffer<float> audio (1, samples);
    juce::Random random (11);
    juce::IIRFilter first, second;
    first.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, 4000.0));
    second.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, 4000.0));
    for (int i = 0; i < samples; ++i)
        audio.setSample (0, i, random.nextFloat() - 0.5f);
    first.processSamples (audio.getWritePointer (0), samples);
    second.processSamples (audio.getWritePointer (0), samples);
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::FlacAudioFormat().createWriterFor (
            file.createOutputStream().release(), rate, 1, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, samples);
    }
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// How alike two signals are, as the signal-to-noise ratio in dB that their
// correlation coefficient means, at the best lag in [-most, most] of b
// against a; the first `count` samples of a are compared.
struct Match
{
    double snrDb = -1000.0;
    int lag = 0;
};

Match bestMatch (const std::vector<double>& a, const std::vector<float>& b, size_t bStart, int count, int most)
{
    Match best;
    for (int lag = -most; lag <= most; ++lag)
    {
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (int i = 0; i < count; ++i)
        {
            const auto at = (long long) bStart + i + lag;
            const double y = at >= 0 && at < (long long) b.size() ? b[(size_t) at] : 0.0;
            ab += a[(size_t) i] * y;
            aa += a[(size_t) i] * a[(size_t) i];
            bb += y * y;
        }
        const auto rho = aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 0.0;
        const auto snr = 10.0 * std::log10 (rho * rho / std::max (1.0e-30, 1.0 - rho * rho));
        if (rho > 0.0 && snr > best.snrDb)
            best = { snr, lag };
    }
    return best;
}
} // namespace

TEST_F (CloudTakesTest, ATakeFromAnotherComputerPlaysFromTheCloudAndASecondClickStopsIt)
{
    backUpFromAnotherComputer();
    juce::String token;
    auto b = computer (home, token);
    ASSERT_TRUE (pumpUntil ([&] { return listed (*b, "take-3-bar1") != nullptr; }, 20000));
    EXPECT_EQ (b->view.shownModel().cloudListState, 2);
    const auto* take = listed (*b, "take-3-bar1");
    EXPECT_EQ (take->songName, "Demo");
    EXPECT_NEAR (take->seconds, 2.0, 1e-9);
    EXPECT_FALSE (take->downloaded);

    b->playCloudTake ("take-3-bar1");
    pumpFor (60);
    EXPECT_EQ (b->view.shownModel().cloudLoading, "take-3-bar1");
    ASSERT_TRUE (pumpUntil ([&] { return b->view.shownModel().cloudPlaying == "take-3-bar1"; }, 20000));
    EXPECT_TRUE (b->view.shownModel().cloudLoading.isEmpty());
    EXPECT_GE (b->engine.listenPpq.load(), 0.0);

    // The service's answer needs the account; the storage address does not
    // get it.
    const auto asked = accounts.requests ("/api/cloud/download");
    ASSERT_EQ (asked.size(), 1);
    EXPECT_EQ (asked[0]["query"]["name"].toString(), "take-3-bar1.flac");
    EXPECT_EQ (asked[0]["bearer"].toString(), yb::test::tokenDigest (token));
    ASSERT_EQ (storageGets().size(), 1);
    EXPECT_TRUE (storageGets()[0]["bearer"].isVoid());

    b->playCloudTake ("take-3-bar1");
    pumpFor (100);
    EXPECT_TRUE (b->view.shownModel().cloudPlaying.isEmpty());
    EXPECT_LT (b->engine.listenPpq.load(), 0.0);
    EXPECT_TRUE (b->view.shownModel().cloudMessage.isEmpty());
}

TEST_F (CloudTakesTest, ATakeOnDiskPlaysFromItsFileAndAFetchIsCancelledByASecondClick)
{
    backUpFromAnotherComputer();
    juce::String token;
    auto b = computer (home, token);
    ASSERT_TRUE (pumpUntil ([&] { return listed (*b, "take-3-bar1") != nullptr; }, 20000));

    // A held answer: the second click comes while the take is fetched, and
    // nothing plays when the answer arrives after all.
    studio.post ("/studio/cloud/fault?step=download&name=take-3-bar1.flac&delay_ms=1500");
    b->playCloudTake ("take-3-bar1");
    pumpFor (100);
    b->playCloudTake ("take-3-bar1");
    pumpFor (2500);
    EXPECT_TRUE (b->view.shownModel().cloudPlaying.isEmpty());
    EXPECT_TRUE (b->view.shownModel().cloudLoading.isEmpty());
    EXPECT_LT (b->engine.listenPpq.load(), 0.0);
    studio.post ("/studio/cloud/faults/clear");

    b->downloadCloudTakes ({ "take-3-bar1" });
    ASSERT_TRUE (pumpUntil ([&] { return listed (*b, "take-3-bar1") != nullptr && listed (*b, "take-3-bar1")->downloaded; },
                            20000));
    const auto downloads = accounts.requests ("/api/cloud/download").size();
    const auto gets = storageGets().size();

    b->playCloudTake ("take-3-bar1");
    ASSERT_TRUE (pumpUntil ([&] { return b->view.shownModel().cloudPlaying == "take-3-bar1"; }, 20000));
    EXPECT_EQ (accounts.requests ("/api/cloud/download").size(), downloads);
    EXPECT_EQ (storageGets().size(), gets);
}

TEST_F (CloudTakesTest, DeletingStopsPlaybackGoesAudioFirstAndAHalfDoneDeleteCanBeFinished)
{
    backUpFromAnotherComputer();
    juce::String token;
    auto b = computer (home, token);
    ASSERT_TRUE (pumpUntil ([&] { return listed (*b, "take-3-bar1") != nullptr; }, 20000));
    b->playCloudTake ("take-3-bar1");
    ASSERT_TRUE (pumpUntil ([&] { return b->view.shownModel().cloudPlaying == "take-3-bar1"; }, 20000));

    studio.post ("/studio/cloud/fault?step=delete&name=take-3-bar1.json&status=500&once=1");
    b->deleteCloudTake ("take-3-bar1");
    pumpFor (60);
    EXPECT_TRUE (b->view.shownModel().cloudPlaying.isEmpty());
    EXPECT_TRUE (b->view.shownModel().cloudDeleting.contains ("take-3-bar1"));
    ASSERT_TRUE (pumpUntil ([&] { return b->view.shownModel().cloudMessage.isNotEmpty(); }, 20000));
    EXPECT_EQ (b->view.shownModel().cloudMessage, "Couldn't delete that take. Check your internet and try again.");
    EXPECT_NE (listed (*b, "take-3-bar1"), nullptr);
    EXPECT_TRUE (b->view.shownModel().cloudDeleting.isEmpty());

    // The audio went; the sidecar's one 500 kept the take. Again, the
    // audio's 404 counts as gone and the sidecar goes too.
    b->deleteCloudTake ("take-3-bar1");
    ASSERT_TRUE (pumpUntil ([&] { return listed (*b, "take-3-bar1") == nullptr; }, 20000));
    EXPECT_TRUE (b->view.shownModel().cloudMessage.isEmpty());

    const auto deletes = accounts.requests ("/api/cloud/files");
    juce::StringArray names;
    for (const auto& r : deletes)
        if (r["method"].toString() == "DELETE")
            names.add (r["query"]["name"].toString() + " " + r["status"].toString());
    EXPECT_EQ (names.joinIntoString (", "), "take-3-bar1.flac 200, take-3-bar1.json 500, take-3-bar1.flac 404, take-3-bar1.json 200");
    const auto files = studio.get ("/studio/cloud/state?email=ada%40example.com")["files"];
    EXPECT_FALSE (files.hasProperty ("take-3-bar1.flac"));
    EXPECT_FALSE (files.hasProperty ("take-3-bar1.json"));
}

TEST_F (CloudTakesTest, AStoredTokenWithNoServiceShowsTheCloudUnreachable)
{
    juce::String token;
    auto c = computer (home, token, "http://127.0.0.1:9");
    ASSERT_TRUE (pumpUntil ([&] { return c->view.shownModel().cloudListState == 1; }, 20000));
    EXPECT_EQ (c->view.shownModel().accountState, (int) yb::AccountState::signedIn);
}

TEST_F (CloudTakesTest, AStorageAddressThisProgramDoesNotFetchPlaysNothingAndIsNeverOpened)
{
    backUpFromAnotherComputer();
    juce::String token;
    auto b = computer (home, token);
    ASSERT_TRUE (pumpUntil ([&] { return listed (*b, "take-3-bar1") != nullptr; }, 20000));

    const char* hostile[] = { "file:///etc/passwd", "ftp://127.0.0.1/take-3-bar1.flac",
                              "http://192.0.2.1/take-3-bar1.flac", "take-3-bar1.flac" };
    for (const auto* url : hostile)
    {
        SCOPED_TRACE (url);
        studio.post ("/studio/cloud/fault?step=download&name=take-3-bar1.flac&url=" + juce::URL::addEscapeChars (url, true));
        const auto asked = accounts.requests ("/api/cloud/download").size();
        b->playCloudTake ("take-3-bar1");
        pumpFor (60);
        ASSERT_TRUE (pumpUntil ([&] { return b->view.shownModel().cloudLoading.isEmpty(); }, 10000));
        EXPECT_EQ (b->view.shownModel().cloudMessage, "Couldn't play that take. Check your internet and try again.");
        EXPECT_EQ (accounts.requests ("/api/cloud/download").size(), asked + 1);
        EXPECT_TRUE (b->view.shownModel().cloudPlaying.isEmpty());
        EXPECT_LT (b->engine.listenPpq.load(), 0.0);
    }
    EXPECT_TRUE (storageGets().isEmpty());
}

TEST_F (CloudTakesTest, ADeletedTakeStaysHiddenWhileTheListingStillReturnsIt)
{
    backUpFromAnotherComputer();
    juce::String token;
    auto b = computer (home, token);
    ASSERT_TRUE (pumpUntil ([&] { return listed (*b, "take-3-bar1") != nullptr; }, 20000));

    studio.post ("/studio/cloud/stale-listing?email=ada%40example.com&on=1");
    b->deleteCloudTake ("take-3-bar1");
    ASSERT_TRUE (pumpUntil ([&] { return listed (*b, "take-3-bar1") == nullptr; }, 20000));

    const auto listings = b->cloudSync().generation.load();
    b->backUp();
    ASSERT_TRUE (pumpUntil ([&] { return b->cloudSync().generation.load() > listings && ! b->cloudSync().running; },
                            20000));
    pumpFor (100);
    EXPECT_EQ (listed (*b, "take-3-bar1"), nullptr);
    EXPECT_TRUE (b->view.shownModel().cloudMessage.isEmpty());

    // The listing did hold it: the stale entry is what stays hidden.
    int status = 0;
    const auto listing = yb::httpCall ("GET", studio.apiUrl() + "/api/cloud/takes", {},
                                       "Authorization: Bearer " + token, status, 5000);
    ASSERT_EQ (status, 200);
    EXPECT_TRUE (listing.toString().contains ("\"stem\": \"take-3-bar1\""));
}

TEST_F (CloudTakesTest, AFetchedTakeWaitsInAHiddenFileThatGoesWhenItFailsIsCancelledOrPlays)
{
    backUpFromAnotherComputer();
    juce::String token;
    auto b = computer (home, token);
    ASSERT_TRUE (pumpUntil ([&] { return listed (*b, "take-3-bar1") != nullptr; }, 20000));
    const auto partWritten = [&]
    {
        const auto files = downloadsLeft();
        return files.size() == 1 && files[0].getFileName().startsWithChar ('.') && files[0].getSize() >= 65536;
    };

    // The bytes are on the disk as they come; the connection then ends
    // without the rest.
    studio.post ("/studio/cloud/fault?step=get&name=take-3-bar1.flac&stall_after=200000&stall_s=2");
    b->playCloudTake ("take-3-bar1");
    ASSERT_TRUE (pumpUntil (partWritten, 10000));
    ASSERT_TRUE (pumpUntil ([&] { return b->view.shownModel().cloudLoading.isEmpty(); }, 20000));
    expectNothingPlays (*b);
    EXPECT_TRUE (downloadsLeft().isEmpty());

    // A second click while the bytes come.
    studio.post ("/studio/cloud/fault?step=get&name=take-3-bar1.flac&stall_after=200000&stall_s=30");
    b->playCloudTake ("take-3-bar1");
    ASSERT_TRUE (pumpUntil (partWritten, 10000));
    b->playCloudTake ("take-3-bar1");
    EXPECT_TRUE (pumpUntil ([&] { return downloadsLeft().isEmpty(); }, 5000)) << "the cancelled fetch's file goes";
    EXPECT_TRUE (b->view.shownModel().cloudPlaying.isEmpty());

    // Again, and a third click at once: the take starts anew while the
    // cancelled fetch is still ending, and that fetch's result is not the
    // new one's.
    b->playCloudTake ("take-3-bar1");
    ASSERT_TRUE (pumpUntil (partWritten, 10000));
    studio.post ("/studio/cloud/faults/clear");
    b->playCloudTake ("take-3-bar1");
    b->playCloudTake ("take-3-bar1");
    const auto& shown = b->view.shownModel();
    ASSERT_TRUE (pumpUntil ([&] { return shown.cloudPlaying.isNotEmpty() || shown.cloudMessage.isNotEmpty(); }, 20000));
    EXPECT_EQ (shown.cloudPlaying, "take-3-bar1") << shown.cloudMessage;
    EXPECT_TRUE (downloadsLeft().isEmpty()) << "a take that plays is in memory, decoded, and its file is gone";
}

TEST_F (CloudTakesTest, AStorageAnswerThatPointsOffTheServiceOrNeverEndsPlaysNothing)
{
    backUpFromAnotherComputer();
    juce::String token;
    auto b = computer (home, token);
    ASSERT_TRUE (pumpUntil ([&] { return listed (*b, "take-3-bar1") != nullptr; }, 20000));

    // Whatever answered there would be seen: a listener for the ftp://, and
    // a take that would play for the file://.
    juce::StreamingSocket ftp;
    ASSERT_TRUE (ftp.createListener (0, "127.0.0.1"));
    yb::test::TempFolder local;
    const auto wav = yb::test::writeTake (local.get(), { "Demo", "take-5-bar1", "s", 1, 220.0f });
    const auto flac = local / "take-5-bar1.flac";
    ASSERT_TRUE (yb::wavToFlac (wav, flac, {}));

    for (const auto& target : { "ftp://127.0.0.1:" + juce::String (ftp.getBoundPort()) + "/take-3-bar1.flac",
                                "file://" + flac.getFullPathName() })
    {
        SCOPED_TRACE (target);
        studio.post ("/studio/cloud/fault?step=get&name=take-3-bar1.flac&redirect="
                     + juce::URL::addEscapeChars (target, true));
        const auto gets = storageGets().size();
        playAndWait (*b, "take-3-bar1");
        EXPECT_EQ (storageGets().size(), gets + 1) << "the storage was asked, and answered with the redirection";
        expectNothingPlays (*b);
        EXPECT_TRUE (downloadsLeft().isEmpty());
    }
    EXPECT_EQ (ftp.waitUntilReady (true, 200), 0) << "no connection should be waiting to be accepted";

    // The listing's length of the take caps its download: 2 s at 48 kHz.
    const juce::int64 cap = 96000 * 8 + (1 << 20);
    studio.post ("/studio/cloud/fault?step=get&name=take-3-bar1.flac&endless=1");
    const auto start = juce::Time::getMillisecondCounterHiRes();
    playAndWait (*b, "take-3-bar1");
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 20000.0) << "the cap ends it, not the deadline";
    expectNothingPlays (*b);
    EXPECT_TRUE (downloadsLeft().isEmpty());
    ASSERT_TRUE (pumpUntil ([&] { return ! lastAudioTransfer()["sending"]; }, 10000)) << "the download went";
    EXPECT_GE ((juce::int64) lastAudioTransfer()["sent"], cap);
}

TEST_F (CloudTakesTest, ATakeAt44100PlaysOnA48kDeviceAsSoxConvertsIt)
{
    // A take from another computer's 44.1 kHz device, as the cloud holds it.
    constexpr double takeRate = 44100.0;
    constexpr int samples = 88200;
    const auto flac = home / "take-9-bar1.flac";
    const auto bytes = lowNoiseFlac (flac, takeRate, samples);
    studio.postBytes ("/studio/cloud/seed?email=ada%40example.com&name=take-9-bar1.flac", bytes);
    const auto sidecar = juce::String ("{\"take\": 9, \"song\": \"s1\", \"songName\": \"Demo\", \"startBar\": 1, ")
                       + "\"sampleRate\": 44100, \"lengthSamples\": " + juce::String (samples) + "}";
    studio.post ("/studio/cloud/seed?email=ada%40example.com&name=take-9-bar1.json", sidecar);

    juce::String token;
    auto b = computer (home, token);
    ASSERT_TRUE (pumpUntil ([&] { return listed (*b, "take-9-bar1") != nullptr; }, 20000));
    EXPECT_NEAR (listed (*b, "take-9-bar1")->seconds, 2.0, 1e-9);

    yb::test::becomeTheDevice (b->deviceManager, b->engine);
    yb::test::DeviceDriver driver (b->engine);
    b->playCloudTake ("take-9-bar1");
    ASSERT_TRUE (pumpUntil ([&] { return b->view.shownModel().cloudPlaying == "take-9-bar1"; }, 20000));
    ASSERT_TRUE (pumpUntil ([&] { return b->engine.listenPpq.load() < 0.0; }, 10000)) << "played to its end";
    pumpFor (50);
    driver.stop();

    const auto reference = home / "sox-48k.wav";
    ASSERT_TRUE (yb::test::runTool ({ "sox", flac.getFullPathName(), "-r", "48000", reference.getFullPathName() }));
    const auto expected = yb::test::soxSamples (reference);
    ASSERT_NEAR ((double) expected.size(), samples * 48000.0 / takeRate, 2.0);

    const auto& positions = driver.listenPositions;
    const auto firstBlock = std::find_if (positions.begin(), positions.end(), [] (double p) { return p >= 0.0; });
    ASSERT_NE (firstBlock, positions.end());
    const auto start = (size_t) (firstBlock - positions.begin()) * yb::test::blockSize;
    const auto playedBlocks = std::find_if (firstBlock, positions.end(), [] (double p) { return p < 0.0; }) - firstBlock;
    EXPECT_NEAR ((double) playedBlocks, (double) expected.size() / yb::test::blockSize, 1.0);

    for (size_t c = 0; c < 2; ++c)
    {
        const auto match = bestMatch (expected, driver.played[c], start, (int) expected.size() - 64, 64);
        SCOPED_TRACE ("channel " + juce::String ((int) c) + ": " + juce::String (match.snrDb, 1) + " dB at lag "
                      + juce::String (match.lag));
        EXPECT_GT (match.snrDb, 40.0);
        EXPECT_LE (std::abs (match.lag), 2);
    }
}
