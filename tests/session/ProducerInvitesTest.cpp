// Producer invites through the controller and its view, against the studio's
// service: what each poll's answer shows, joining an invite (the answer to
// the service with the artist's token, the code field, the relay join),
// answers that come too late, declining, stopping a producer, and signing
// out. Polls come every 5 s, so each step waits for the next one.

#include <gtest/gtest.h>

#include "session/MainComponent.h"
#include "support/StudioAccounts.h"
#include "support/TempFolder.h"
#include "ui/paper/PaperTestSupport.h"

using yb::test::pumpFor;
using yb::test::pumpUntil;

namespace
{
// One poll period (100 ticks) even at a timer a busy machine slows to
// half speed, and some.
constexpr int pollWaitMs = 15000;

class ProducerInvites : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (studio.started());
        token = accounts.makeToken ("email=mira%40example.com");
        yb::SettingsFile prepared (settingsFile());
        prepared.setValue (yb::settingsKeys::accountToken, token);
    }

    juce::File settingsFile() const { return home / "Yarrowby/Yarrowby Artist.settings"; }

    std::unique_ptr<MainComponent> start() const
    {
        return std::make_unique<MainComponent> (MainComponent::Places {
            .settingsFile = settingsFile(),
            .relayUrl = studio.relayUrl(),
            .apiUrl = studio.apiUrl(),
            .takesFolder = home / "Music/Yarrowby/My Takes" });
    }

    // An invite to the artist; its id, or 0 when the service refused it.
    int invite (const juce::String& producer, const juce::String& code, const juce::String& more = {}) const
    {
        const auto made = studio.post ("/studio/invites?token=" + juce::URL::addEscapeChars (token, true)
                                       + "&producer=" + juce::URL::addEscapeChars (producer, true)
                                       + "&code=" + juce::URL::addEscapeChars (code, true) + more);
        return made.hasProperty ("id") ? (int) made["id"] : 0;
    }

    void clearInvites() const { studio.call ("DELETE", "/studio/invites"); }
    void rule (const juce::String& query) const { studio.post ("/studio/service/rule?path=/api/invites&" + query); }
    int invitePollsHeldNow() const { return (int) studio.get ("/studio/service/rules")["waiting"]["/api/invites"]; }

    juce::Array<juce::var> polls() const { return accounts.requests ("/api/invites"); }

    // The API requests so far, for a failure's message: when each came, and
    // what it asked and was answered.
    juce::String requestTrail() const
    {
        juce::String trail;
        if (const auto* all = studio.get ("/studio/service/log")["requests"].getArray())
            for (const auto& r : *all)
                trail << "\n  " << r["t"].toString() << " s " << r["method"].toString() << " " << r["path"].toString()
                      << " " << r["status"].toString();
        return trail;
    }

    // Waits for the next poll's answer to have reached the controller.
    ::testing::AssertionResult nextPoll() const
    {
        const auto before = polls().size();
        if (! pumpUntil ([&] { return polls().size() > before; }, pollWaitMs))
            return ::testing::AssertionFailure() << "no poll";
        pumpFor (300);
        return ::testing::AssertionSuccess();
    }

    static juce::String shown (const MainComponent& c) { return c.view.shownModel().inviteFrom; }

    yb::test::TempFolder home;
    yb::test::Studio studio;
    yb::test::StudioAccounts accounts { studio };
    juce::String token;
};

juce::File screenFile (const juce::String& name)
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getSiblingFile ("screens")
        .getChildFile (name + ".png");
}

// The controller's own view as it stands, in the palette given, written for
// a reviewer and read back.
juce::Image writeScreen (MainComponent& c, bool dark)
{
    yb::paper::usePalette (dark);
    c.view.paletteChanged();
    pumpFor (100); // a tick hands the model over again
    const auto image = c.view.createComponentSnapshot (c.view.getLocalBounds(), true, 1.0f);
    const auto file = screenFile (juce::String ("join-invite-studio-") + (dark ? "dark" : "light"));
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    yb::paper::usePalette (false);
    c.view.paletteChanged();
    return juce::ImageFileFormat::loadFrom (file);
}
} // namespace

TEST_F (ProducerInvites, EachPollShowsTheNewestUsableInviteAndKeepsItWhenTheServiceFails)
{
    auto c = start();
    c->connect ("x"); // leaves a problem line, which a new invite replaces
    ASSERT_NE (c->session().sessionError, "");

    struct Row
    {
        const char* what;
        std::function<void()> change;
        const char* expected;
    };
    const Row rows[] {
        { "a name needing tidying, a code in lower case", [&] { invite ("  Dex Morgan\x01 ", "abcd-2345"); }, "Dex Morgan" },
        { "the service failing keeps it", [&] { rule ("status=500"); }, "Dex Morgan" },
        { "an empty list clears it", [&] { rule ("status=0"); clearInvites(); }, "" },
        { "an id of 0 is not shown", [&] { invite ("Ora", "WXYZ7893", "&id=0"); }, "" },
        { "a short code is not shown", [&] { clearInvites(); invite ("Kim", "WXY7893"); }, "" },
        { "polling goes on", [&] { clearInvites(); invite ("Lee", "wxyz7893"); }, "Lee" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        row.change();
        ASSERT_TRUE (nextPoll());
        EXPECT_EQ (shown (*c), row.expected);
        EXPECT_EQ (c->view.inviteJoinButton.isVisible(), juce::String (row.expected).isNotEmpty());
    }

    EXPECT_EQ (c->session().sessionError, "");
    for (const auto& poll : polls())
    {
        EXPECT_EQ (poll["method"].toString(), "GET");
        EXPECT_EQ (poll["bearer"].toString(), yb::test::tokenDigest (token));
    }
}

TEST_F (ProducerInvites, JoiningAnInviteAnswersItWithTheArtistsTokenAndJoinsItsRoom)
{
    auto c = start();
    const auto id = invite ("Dex Morgan", yb::formatCode (studio.code()).toLowerCase());
    ASSERT_TRUE (pumpUntil ([&] { return shown (*c) == "Dex Morgan"; }, pollWaitMs));

    // The invite as the artist sees it, in both palettes.
    for (const auto dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        const auto picture = writeScreen (*c, dark);
        ASSERT_TRUE (picture.isValid());
        const auto& join = c->view.inviteJoinButton;
        EXPECT_TRUE (yb::test::pixelIs (picture, join.getX() + 4, join.getY() + 4, yb::paper::orange));
        EXPECT_TRUE (yb::test::pixelIs (picture, yb::ArtistView::JoinGrid (picture.getWidth(), picture.getHeight()).leftX + 1,
                                        join.getY() + 4, yb::paper::orange));
    }

    const auto joins = studio.relayEvents ("join").size();
    c->view.inviteJoinButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return accounts.requests ("/api/invites/" + juce::String (id)).size() == 1; }, 5000));

    const auto answered = accounts.requests ("/api/invites/" + juce::String (id))[0];
    EXPECT_EQ (answered["method"].toString(), "DELETE");
    EXPECT_EQ (answered["bearer"].toString(), yb::test::tokenDigest (token));
    EXPECT_EQ (answered["status"], juce::var (200));
    EXPECT_EQ (c->view.codeField.getText(), yb::formatCode (studio.code()));
    // The view hears of it at the next tick, which the request can beat.
    EXPECT_TRUE (pumpUntil ([&] { return shown (*c).isEmpty(); }, 500));

    ASSERT_TRUE (pumpUntil ([&] { return studio.relayEvents ("join").size() > joins; }, 10000));
    const auto join = studio.relayEvents ("join").getLast()["message"];
    EXPECT_EQ (join["room"].toString(), studio.code());
    EXPECT_EQ (join["role"].toString(), "artist");
    EXPECT_TRUE (pumpUntil ([&] { return c->producerIsHere(); }, 10000));
    EXPECT_EQ (c->sessionCode, studio.code());
}

TEST_F (ProducerInvites, AListThatArrivesAfterAConnectIsIgnoredAndNoneIsAskedForUntilTheSessionEnds)
{
    auto c = start();
    invite ("Dex Morgan", "WXYZ7893");
    rule ("hold=1");
    ASSERT_TRUE (pumpUntil ([&] { return invitePollsHeldNow() == 1; }, pollWaitMs));

    c->connect (studio.code());
    rule ("hold=0");
    ASSERT_TRUE (pumpUntil ([&] { return polls().size() == 1; }, 5000));
    ASSERT_TRUE (pumpUntil ([&] { return c->producerIsHere(); }, 10000));
    EXPECT_EQ (shown (*c), "");

    pumpFor (6000);
    EXPECT_EQ (polls().size(), 1) << "none while in the session";
    EXPECT_EQ (shown (*c), "");

    c->leave();
    ASSERT_TRUE (nextPoll());
    EXPECT_EQ (shown (*c), "Dex Morgan");
}

TEST_F (ProducerInvites, DecliningShowsTheNextAndStoppingAProducerRefusesTheirInvites)
{
    auto c = start();
    const auto older = invite ("Ora", "WXYZ7893");
    const auto newer = invite ("Dex Morgan", "ABCD2345");
    ASSERT_TRUE (pumpUntil ([&] { return shown (*c) == "Dex Morgan"; }, pollWaitMs));

    // Declined while a poll is held: the list it brings, from before the
    // service heard of the decline, does not bring the invite back.
    rule ("hold=1");
    ASSERT_TRUE (pumpUntil ([&] { return invitePollsHeldNow() == 1; }, pollWaitMs));
    c->view.notNowButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return shown (*c).isEmpty(); }, 500)) << "hidden at once";
    rule ("hold=0");
    ASSERT_TRUE (pumpUntil ([&] { return accounts.requests ("/api/invites/" + juce::String (newer)).size() == 1; }, 5000));
    EXPECT_EQ (accounts.requests ("/api/invites/" + juce::String (newer))[0]["method"].toString(), "DELETE");
    EXPECT_EQ (shown (*c), "") << requestTrail();

    ASSERT_TRUE (nextPoll());
    EXPECT_EQ (shown (*c), "Ora");

    c->view.stopInvitesButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return shown (*c).isEmpty(); }, 500)) << "hidden at once";
    ASSERT_TRUE (pumpUntil ([&] { return accounts.requests ("/api/producers/" + juce::String (older)).size() == 1; }, 5000));
    const auto stopped = accounts.requests ("/api/producers/" + juce::String (older))[0];
    EXPECT_EQ (stopped["method"].toString(), "DELETE");
    EXPECT_EQ (stopped["bearer"].toString(), yb::test::tokenDigest (token));

    EXPECT_EQ (invite ("Ora", "EFGH2345"), 0) << "the service refuses Ora's invites now";
    ASSERT_TRUE (nextPoll());
    EXPECT_EQ (shown (*c), "");
}

TEST_F (ProducerInvites, SigningOutHidesTheInviteAtOnceAndStopsPolling)
{
    auto c = start();
    invite ("Dex Morgan", "ABCD2345");
    ASSERT_TRUE (pumpUntil ([&] { return shown (*c) == "Dex Morgan"; }, pollWaitMs));

    c->view.signOutButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return shown (*c).isEmpty(); }, 500)) << "hidden at once";
    EXPECT_FALSE (c->view.inviteJoinButton.isVisible());

    const auto asked = polls().size();
    pumpFor (6000);
    EXPECT_EQ (polls().size(), asked);
    EXPECT_EQ (shown (*c), "");
}
