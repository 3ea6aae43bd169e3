// The controller's side of the cloud backup, against the studio: a stored
// token that the service accepts starts a run, whose progress and result the
// join screen's cloud line shows; no run starts while a session is on, and
// leaving starts one; a download the cloud cannot serve, or a take kept
// apart, says so in the takes sheet's message.

#include <gtest/gtest.h>

#include "session/MainComponent.h"
#include "support/CloudTakes.h"
#include "support/StudioAccounts.h"
#include "support/TempFolder.h"
#include "ui/ArtistTexts.h"

using yb::test::pumpFor;
using yb::test::pumpUntil;

namespace
{
// Each test gets a fresh studio, account service and home folder. The accounts object is built on
// the studio, so the studio has to be declared before it. Controllers are locals of the test
// bodies and therefore go before the folder and the studio they use.
class BackupTest : public ::testing::Test
{
public:
    void SetUp() override { ASSERT_TRUE (studio.started()); }

    // The quota is in bytes and the account starts with none of it used, so a test fills the cloud
    // by passing a quota smaller than a take.
    std::unique_ptr<MainComponent> start (juce::int64 quota = 10'000'000'000)
    {
        const auto token = accounts.makeToken ("email=mira%40example.com&used_bytes=0&quota_bytes="
                                               + juce::String (quota));
        {
            // The inner scope ends this settings object before the controller opens the same path,
            // so two holders of the file do not overlap.
            yb::SettingsFile prepared (home / "Yarrowby/Yarrowby Artist.settings");
            prepared.setValue (yb::settingsKeys::accountToken, token);
        }

        return std::make_unique<MainComponent> (MainComponent::Places {
            .settingsFile = home / "Yarrowby/Yarrowby Artist.settings",
            .relayUrl = studio.relayUrl(),
            .apiUrl = studio.apiUrl(),
            .takesFolder = takesFolder() });
    }

    juce::File takesFolder() const { return home / "Music/Yarrowby/My Takes"; }

    static juce::String cloudLine (const MainComponent& c) { return yb::cloudLine (c.view.shownModel()).text; }

    yb::test::Studio studio;
    yb::test::StudioAccounts accounts { studio };
    yb::test::TempFolder home;
};
} // namespace

TEST_F (BackupTest, TheAccountBecomingReadyBacksUpAndTheCloudLineCountsTheTakes)
{
    // Written before the controller starts, so the run that the accepted token sets off finds both
    // takes on disk.
    for (int n = 1; n <= 2; ++n)
        yb::test::writeTake (takesFolder(), { "Demo", "take-" + juce::String (n) + "-bar1", "s", 1, (float) n });

    auto c = start();
    // Two takes are expected to give four done requests, two for each take.
    ASSERT_TRUE (pumpUntil ([&] { return accounts.requests ("/api/cloud/done").size() == 4; }, 20000));
    ASSERT_TRUE (pumpUntil ([&] { return ! c->cloudSync().running; }, 10000));
    pumpFor (200);

    // The run's end refreshes the account, which brings the new used bytes.
    EXPECT_GE (accounts.requests ("/api/me").size(), 2);
    EXPECT_TRUE (cloudLine (*c).startsWith (juce::CharPointer_UTF8 ("2 takes backed up \xc2\xb7 ")))
        << cloudLine (*c);
    EXPECT_FALSE (c->view.shownModel().backingUp);
}

TEST_F (BackupTest, NoRunWhileASessionIsOnAndLeavingStartsOne)
{
    auto c = start();
    ASSERT_TRUE (pumpUntil ([&] { return c->cloudSync().localTakes == 0; }, 20000));
    ASSERT_TRUE (pumpUntil ([&] { return ! c->cloudSync().running; }, 10000));
    // Read after the first run has ended; an earlier reading could miss that run's own listing and
    // upset the count after leaving.
    const auto listings = accounts.requests ("/api/cloud/files").size();

    c->connect (studio.code());
    ASSERT_TRUE (pumpUntil ([&] { return c->session().live(); }, 10000));
    yb::test::writeTake (takesFolder(), { "Demo", "take-1-bar1", "s" });
    // Asked for directly, with a new take waiting, so that the live session is what holds the run
    // back.
    c->backUp();
    // A run that does not start gives nothing to wait for, so half a second is allowed for a wrong
    // one to show itself.
    pumpFor (500);
    EXPECT_EQ (accounts.requests ("/api/cloud/files").size(), listings);
    EXPECT_FALSE (c->cloudSync().running.load());

    c->leave();
    // Not running is already true right after leaving, so the wait also needs the count of 1,
    // which a new run has to bring.
    ASSERT_TRUE (pumpUntil ([&] { return c->cloudSync().localTakes == 1 && ! c->cloudSync().running; }, 20000));
    EXPECT_EQ (accounts.requests ("/api/cloud/files").size(), listings + 1);
}

TEST_F (BackupTest, ADownloadTheCloudCannotServeSaysSoInTheTakesSheet)
{
    auto c = start();
    ASSERT_TRUE (pumpUntil ([&] { return c->cloudSync().localTakes == 0 && ! c->cloudSync().running; }, 20000));

    // Calls the view's callback as the takes sheet would, with a take that no test step put in the
    // cloud.
    c->view.onDownloadCloudTakes (juce::StringArray { "take-9-bar1" });
    ASSERT_TRUE (pumpUntil ([&] { return c->view.shownModel().cloudMessage.isNotEmpty(); }, 20000));
    EXPECT_EQ (c->view.shownModel().cloudMessage, "Some takes didn't download. Check your internet and try again.");
    // The failed take is no longer wanted once the message shows.
    EXPECT_TRUE (c->cloudSync().wanted().isEmpty());
}

TEST_F (BackupTest, ATakeKeptApartIsToldInTheTakesSheet)
{
    // The same take name in two songs and two sessions is the clash; different names would simply
    // be two takes.
    yb::test::writeTake (takesFolder(), { "Alpha", "take-1-bar1", "s1" });
    yb::test::writeTake (takesFolder(), { "Beta", "take-1-bar1", "s2" });
    auto c = start();
    ASSERT_TRUE (pumpUntil ([&] { return c->view.shownModel().cloudMessage.isNotEmpty(); }, 20000));
    EXPECT_TRUE (c->view.shownModel().cloudMessage.startsWith ("Two songs hold a take named take-1-bar1"))
        << c->view.shownModel().cloudMessage;
}

TEST_F (BackupTest, AFullCloudShowsOnTheCloudLine)
{
    yb::test::writeTake (takesFolder(), { "Demo", "take-1-bar1", "s" });
    // A quota of 1000 bytes, which the take written above must exceed for this test to work.
    auto c = start (1000);
    ASSERT_TRUE (pumpUntil ([&] { return c->view.shownModel().cloudFull; }, 20000));
    EXPECT_EQ (cloudLine (*c), "Full, so new takes aren't backed up. Get more room from Account.");
}
