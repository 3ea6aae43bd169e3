// The cloud's takes as the takes sheet gets them, against the studio: a take
// backed up from one computer lists on another, plays from the cloud (the
// service's download address with the bearer, the storage without it) or,
// once on disk, from its file with no request; a second click stops it; a
// delete goes audio first, and one the service half refused can be finished.

#include <gtest/gtest.h>

#include "session/MainComponent.h"
#include "support/CloudTakes.h"
#include "support/StudioAccounts.h"
#include "support/TempFolder.h"

using yb::test::pumpFor;
using yb::test::pumpUntil;

namespace
{
constexpr auto email = "email=ada%40example.com&used_bytes=0&quota_bytes=10000000000";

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

    yb::test::Studio studio;
    yb::test::StudioAccounts accounts { studio };
    yb::test::TempFolder home;
};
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

    studio.post ("/studio/cloud/fault?step=delete&name=take-3-bar1.json&status=500");
    b->deleteCloudTake ("take-3-bar1");
    pumpFor (60);
    EXPECT_TRUE (b->view.shownModel().cloudPlaying.isEmpty());
    EXPECT_TRUE (b->view.shownModel().cloudDeleting.contains ("take-3-bar1"));
    ASSERT_TRUE (pumpUntil ([&] { return b->view.shownModel().cloudMessage.isNotEmpty(); }, 20000));
    EXPECT_EQ (b->view.shownModel().cloudMessage, "Couldn't delete that take. Check your internet and try again.");
    EXPECT_NE (listed (*b, "take-3-bar1"), nullptr);
    EXPECT_TRUE (b->view.shownModel().cloudDeleting.isEmpty());

    // The audio went; the sidecar's 500 kept the take. Again, the audio's
    // 404 counts as gone and the sidecar goes too.
    studio.post ("/studio/cloud/faults/clear");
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
