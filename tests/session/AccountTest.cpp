// Signing in and out through the artist view, against the studio: the
// account button and line as the sign-in goes, the account's details in the
// model, the token on the relay join, the retry while the service could not
// check a stored token; and the same with a real keyring, which then keeps
// the token and the settings file never does.

#include <gtest/gtest.h>

#include "session/MainComponent.h"
#include "support/PrivateKeyring.h"
#include "support/StudioAccounts.h"
#include "support/TempFolder.h"
#include "ui/ArtistTexts.h"

using yb::test::pumpFor;
using yb::test::pumpUntil;

namespace
{
// A controller on the studio, with a browser that only records the pages it
// is asked to open.
struct Rig
{
    explicit Rig (const yb::test::Studio& s) : studio (s) {}

    std::unique_ptr<MainComponent> start()
    {
        auto c = std::make_unique<MainComponent> (MainComponent::Places {
            .settingsFile = settingsFile(),
            .relayUrl = studio.relayUrl(),
            .apiUrl = studio.apiUrl(),
            .takesFolder = home / "Music/Yarrowby/My Takes" });
        c->accountClient().openBrowser = [this] (const juce::String& url)
        {
            opened.add (url);
            return true;
        };
        return c;
    }

    juce::File settingsFile() const { return home / "Yarrowby/Yarrowby Artist.settings"; }
    bool fileHolds (const juce::String& text) const { return settingsFile().loadFileAsString().contains (text); }

    // The token of the relay's last artist join ("" when it carried none).
    juce::String lastJoinToken() const
    {
        const auto joins = studio.relayEvents ("join");
        return joins.isEmpty() ? juce::String ("(no join)") : joins.getLast()["message"]["token"].toString();
    }

    // Joins the studio's live session and comes back: the join it made.
    void joinAndLeave (MainComponent& c) const
    {
        const auto before = studio.relayEvents ("join").size();
        c.connect (studio.code());
        ASSERT_TRUE (pumpUntil ([&] { return studio.relayEvents ("join").size() > before; }, 10000));
        c.leave();
    }

    const yb::test::Studio& studio;
    yb::test::StudioAccounts accounts { studio };
    yb::test::TempFolder home;
    juce::StringArray opened;
};

int accountState (const MainComponent& c) { return c.view.shownModel().accountState; }

// Signs in the way a person does: the account button, the browser, the
// approval on the service's page.
void signInThroughTheView (MainComponent& c, Rig& rig, const juce::String& approval)
{
    ASSERT_TRUE (pumpUntil ([&] { return c.view.accountButton.getButtonText() == "Sign in"; }, 5000));
    c.view.accountButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return rig.opened.size() == 1; }, 5000));
    rig.accounts.approve (approval);
    ASSERT_TRUE (pumpUntil ([&] { return c.view.shownModel().email.isNotEmpty(); }, 5000));
}

class AccountTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (studio.started()); }

    yb::test::Studio studio;
    Rig rig { studio };
};
} // namespace

TEST_F (AccountTest, SignInThroughTheViewShowsTheAccountAndSignOutForgetsIt)
{
    auto c = rig.start();
    ASSERT_TRUE (pumpUntil ([&] { return c->view.accountButton.getButtonText() == "Sign in"; }, 5000));
    EXPECT_EQ (accountState (*c), 0);
    EXPECT_FALSE (c->view.signOutButton.isVisible());

    c->view.accountButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return rig.opened.size() == 1; }, 5000));
    EXPECT_TRUE (rig.opened[0].startsWith (studio.apiUrl() + "/device?code="));

    // Waiting for the approval is still signing in: Cancel stays on offer.
    ASSERT_TRUE (pumpUntil ([&] { return rig.accounts.requests ("/api/device/poll").size() >= 2; }, 5000));
    EXPECT_EQ (accountState (*c), 1);
    EXPECT_EQ (c->view.accountButton.getButtonText(), "Cancel");
    EXPECT_EQ (yb::cloudLine (c->view.shownModel()).text, "Finish signing in in your browser, then come back.");

    const auto token = rig.accounts.approve ("email=mira%40example.com&quota_bytes=20000000000&used_bytes=1250000000");
    ASSERT_TRUE (pumpUntil ([&] { return c->view.shownModel().email == "mira@example.com"; }, 5000));

    const auto& m = c->view.shownModel();
    EXPECT_EQ (m.accountState, 3);
    EXPECT_EQ (m.cloudQuotaBytes, 20000000000);
    EXPECT_EQ (m.cloudUsedBytes, 1250000000);
    EXPECT_EQ (m.accountMessage, "");
    EXPECT_EQ (c->view.accountButton.getButtonText(), juce::String::fromUTF8 ("Your takes \xe2\x86\x92"));
    EXPECT_TRUE (c->view.signOutButton.isVisible());
    EXPECT_EQ (yb::cloudHeading (m), juce::String::fromUTF8 ("Yarrowby Cloud \xc2\xb7 20 GB"));

    // The relay knows the artist by the same token.
    rig.joinAndLeave (*c);
    EXPECT_EQ (rig.lastJoinToken(), yb::test::tokenDigest (token));

    c->view.signOutButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return accountState (*c) == 0; }, 5000));
    EXPECT_EQ (c->view.shownModel().email, "");
    EXPECT_EQ (c->view.accountButton.getButtonText(), "Sign in");
    EXPECT_FALSE (rig.fileHolds (token));
    ASSERT_TRUE (pumpUntil ([&] { return rig.accounts.state()["signedOut"].size() == 1; }, 5000));
    EXPECT_EQ (rig.accounts.state()["signedOut"][0].toString(), yb::test::tokenDigest (token));

    rig.joinAndLeave (*c);
    EXPECT_EQ (rig.lastJoinToken(), "") << "signed out, the join carries no token";
}

TEST_F (AccountTest, CancelWhileTheBrowserWaitsStopsTheSignIn)
{
    auto c = rig.start();
    ASSERT_TRUE (pumpUntil ([&] { return c->view.accountButton.getButtonText() == "Sign in"; }, 5000));
    c->view.accountButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return rig.opened.size() == 1 && rig.accounts.requests ("/api/device/poll").size() >= 1; },
                            5000));

    c->view.accountButton.triggerClick(); // reads "Cancel"
    ASSERT_TRUE (pumpUntil ([&] { return accountState (*c) == 0; }, 5000));
    EXPECT_FALSE (c->accountClient().waitingForApproval());

    const auto polls = rig.accounts.requests ("/api/device/poll").size();
    pumpFor (1500);
    EXPECT_EQ (rig.accounts.requests ("/api/device/poll").size(), polls);
    EXPECT_EQ (c->view.accountButton.getButtonText(), "Sign in");
}

TEST_F (AccountTest, StoredTokenTheServiceCouldNotCheckIsAskedAboutAgainEveryThirtySeconds)
{
    const auto token = rig.accounts.makeToken ("email=kim%40example.com");
    {
        yb::SettingsFile prepared (rig.settingsFile());
        prepared.setValue (yb::settingsKeys::accountToken, token);
    }
    rig.accounts.configure (R"({"me_status": 503})");

    auto c = rig.start();
    const auto started = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (pumpUntil ([&] { return rig.accounts.requests ("/api/me").size() == 1; }, 5000));
    pumpFor (200);
    // A stored token counts as signed in; the details wait for the service.
    EXPECT_EQ (accountState (*c), 3);
    EXPECT_EQ (c->view.shownModel().email, "");

    rig.accounts.configure (R"({"me_status": 200})");
    ASSERT_TRUE (pumpUntil ([&] { return c->view.shownModel().email == "kim@example.com"; }, 40000));
    EXPECT_GE (juce::Time::getMillisecondCounter() - started, 25000u) << "not sooner than the retry";
    EXPECT_EQ (rig.accounts.requests ("/api/me").size(), 2);
    EXPECT_EQ (c->accountClient().token(), token);
}

// With a real Secret Service (a private GNOME Keyring).
TEST (AccountKeyringTest, SignInKeepsTheTokenInTheKeyringAndNeverInTheSettingsFile)
{
    if (! yb::test::inPrivateKeyring())
        return yb::test::runInPrivateKeyring();

    yb::test::Studio studio;
    ASSERT_TRUE (studio.started());
    Rig rig { studio };

    juce::String token;
    {
        auto c = rig.start();
        signInThroughTheView (*c, rig, "email=mira%40example.com");
        token = c->accountClient().token();
        EXPECT_TRUE (c->accountClient().tokenInKeyring());
        EXPECT_EQ (yb::test::keyringSecretFor (studio.apiUrl()), token);
        EXPECT_FALSE (rig.fileHolds (token));
    }
    EXPECT_FALSE (rig.fileHolds (token)) << "nor after the last save at exit";
    EXPECT_FALSE (rig.fileHolds (yb::settingsKeys::accountToken));

    // The next start finds it there, and so does the relay join.
    auto c = rig.start();
    EXPECT_EQ (c->accountClient().token(), token);
    ASSERT_TRUE (pumpUntil ([&] { return c->view.shownModel().email == "mira@example.com"; }, 5000));
    rig.joinAndLeave (*c);
    EXPECT_EQ (rig.lastJoinToken(), yb::test::tokenDigest (token));

    c->view.signOutButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return accountState (*c) == 0; }, 5000));
    EXPECT_EQ (yb::test::keyringSecretFor (studio.apiUrl()), "");
}
