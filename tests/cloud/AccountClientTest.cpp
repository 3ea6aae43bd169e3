// The account client against the studio's service over real HTTP: the
// device-code sign-in from start to signed in, its periods and its endings,
// answers that come too late for what asked them, the account's details,
// sign-out and the request queue. No keyring runs here, so the token lives
// in the settings file.

#include <gtest/gtest.h>

#include "cloud/AccountClient.h"
#include "platform/WebPage.h"
#include "support/StudioAccounts.h"
#include "support/TempFolder.h"

using yb::test::pumpFor;
using yb::test::pumpUntil;

namespace
{
// Compared whole with error() in two tests, so the client's wording must match it to the letter.
constexpr auto signInFailed = "Couldn't reach Yarrowby to sign in. Check your internet and try again.";

// Each test gets its own settings file, HTTP service and list of opened pages. The client is made
// on the first call of client(), so a test can store a token or configure the service beforehand.
// Setting made to nullptr and calling client() again plays a restart of the app: the settings and
// the service's records carry over, while the client's own state does not.
class AccountClientTest : public ::testing::Test
{
public:
    void SetUp() override { ASSERT_TRUE (studio.started()); }

    // The address counts only on the call that makes the client. Later calls return the same
    // client whatever they pass, so a test that needs another address must clear made first.
    yb::AccountClient& client (const juce::String& apiUrl = {})
    {
        if (made == nullptr)
        {
            made = std::make_unique<yb::AccountClient> (settings, "artist",
                                                        apiUrl.isNotEmpty() ? apiUrl : studio.apiUrl());
            // Stands in for the real browser. It keeps the address for the test to check, and
            // reads browserOpens when called, so a test may change the answer after the client is
            // made.
            made->openBrowser = [this] (const juce::String& url)
            {
                opened.add (url);
                return browserOpens;
            };
        }

        return *made;
    }

    // A token in the settings file, as a sign-in of an earlier run left it.
    void storedToken (const juce::String& token)
    {
        settings.setValue (yb::settingsKeys::accountToken, token);
        // Written out at once because fileHolds looks at the file on disk and not at the values in
        // memory.
        settings.saveIfNeeded();
    }

    bool fileHolds (const juce::String& text) const { return settings.getFile().loadFileAsString().contains (text); }

    // Signs in all the way: start, approval, the token, the account.
    void signIn (const juce::String& approval = {})
    {
        client().signIn();
        ASSERT_TRUE (pumpUntil ([&] { return client().waitingForApproval(); }, 5000));
        accounts.approve (approval);
        ASSERT_TRUE (pumpUntil ([&] { return client().status().signedIn; }, 5000));
    }

    // The order matters, since members are destroyed in reverse. The settings file lies in the
    // folder, accounts is built on the studio, and made comes last so that the client goes first,
    // while the settings it was given and the list its browser callback fills still exist.
    yb::test::TempFolder home;
    yb::SettingsFile settings { home / "Yarrowby/Yarrowby Artist.settings" };
    yb::test::Studio studio;
    yb::test::StudioAccounts accounts { studio };
    juce::StringArray opened;
    bool browserOpens = true;
    std::unique_ptr<yb::AccountClient> made;
};
} // namespace

TEST_F (AccountClientTest, SignInFromStartToTheAccountsDetails)
{
    auto& c = client();
    EXPECT_TRUE (c.token().isEmpty());

    c.signIn();
    c.signIn(); // a second press while the first is on its way
    EXPECT_TRUE (c.signingIn());
    ASSERT_TRUE (pumpUntil ([&] { return c.waitingForApproval(); }, 5000));

    const auto devices = accounts.devices();
    // Both presses have been handled by now, so a second flow would show up here as a second
    // device.
    ASSERT_EQ (devices.size(), 1) << "one flow only";
    EXPECT_EQ (devices[0]["app"].toString(), "artist");
    ASSERT_EQ (opened.size(), 1);
    EXPECT_EQ (opened[0], studio.apiUrl() + "/device?code=" + devices[0]["user_code"].toString());

    // Without a token the header is still sent, empty after "Bearer".
    const auto starts = accounts.requests ("/api/device/start");
    ASSERT_EQ (starts.size(), 1);
    EXPECT_EQ (starts[0]["bearer"].toString(), "");
    // A missing property also reads as an empty string through toString, so only isVoid tells an
    // empty header from none at all.
    EXPECT_FALSE (starts[0]["bearer"].isVoid());
    EXPECT_EQ (juce::JSON::parse (starts[0]["body"].toString())["app"].toString(), "artist");

    // Pending until approved, and signing in all the while.
    ASSERT_TRUE (pumpUntil ([&] { return accounts.requests ("/api/device/poll").size() >= 2; }, 5000));
    EXPECT_TRUE (c.signingIn());
    EXPECT_TRUE (c.token().isEmpty());

    // The details are written as a URL query, so %40 arrives as @ in the email checked below. The
    // call returns the token that the service will hand to the next poll.
    const auto token = accounts.approve ("email=mira%40example.com&quota_bytes=20000000000&used_bytes=1250000000");
    ASSERT_TRUE (pumpUntil ([&] { return c.status().signedIn; }, 5000));

    EXPECT_EQ (c.token(), token);
    EXPECT_FALSE (c.signingIn());
    EXPECT_EQ (c.pollPeriodMs(), 0) << "polling stopped";
    EXPECT_EQ (c.status().email, "mira@example.com");
    EXPECT_EQ (c.status().quotaBytes, 20000000000);
    EXPECT_EQ (c.status().usedBytes, 1250000000);
    EXPECT_EQ (c.error(), "");
    EXPECT_TRUE (fileHolds (token)) << "no keyring: the owner-only settings file keeps it";

    const auto me = accounts.requests ("/api/me");
    ASSERT_EQ (me.size(), 1);
    // The service's log holds a digest in place of the token, so the expected value has to be
    // digested the same way.
    EXPECT_EQ (me[0]["bearer"].toString(), yb::test::tokenDigest (token));

    // A later start finds the token and checks it with the service.
    made = nullptr;
    // The new client is built on the same settings object. It has the token before any message is
    // pumped, but signedIn has to be waited for, because it depends on the service's answer.
    auto& again = client();
    EXPECT_EQ (again.token(), token);
    ASSERT_TRUE (pumpUntil ([&] { return again.status().signedIn; }, 5000));
    EXPECT_EQ (again.status().email, "mira@example.com");
}

TEST_F (AccountClientTest, PollPeriodFollowsTheServicesIntervalWithinOneToTenSeconds)
{
    // The interval is pasted into the JSON as it stands, so the quoted 5 is a string and null is a
    // real null. Neither is a number, and both give 1000 ms. Numbers outside the range are held to
    // its ends: 30 becomes 10000 ms, while 0 and -4 become 1000 ms.
    const struct
    {
        const char* interval;
        int periodMs;
    } cases[] = {
        { "0", 1000 }, { "1", 1000 }, { "1.9", 1000 }, { "2", 2000 }, { "5", 5000 },
        { "7.5", 7500 }, { "10", 10000 }, { "30", 10000 }, { "-4", 1000 }, { "\"5\"", 1000 }, { "null", 1000 },
    };

    auto& c = client();

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.interval);
        accounts.configure (juce::String ("{\"interval\": ") + row.interval + "}");
        c.signIn();
        ASSERT_TRUE (pumpUntil ([&] { return c.waitingForApproval(); }, 5000));
        EXPECT_EQ (c.pollPeriodMs(), row.periodMs);
        // Without this the next row's signIn would be a second press during a running flow, which
        // starts nothing, and the old period would be read again.
        c.cancelSignIn();
    }
}

TEST_F (AccountClientTest, PollsReachTheServiceAtThatPeriod)
{
    auto& c = client();
    // The service still lists devices of cancelled sign-ins. Counting the flows lets the wait
    // below tell this row's device from the one before it.
    int flows = 0;

    for (const auto& [interval, gap] : { std::pair { 0, 1.0 }, std::pair { 2, 2.0 } })
    {
        SCOPED_TRACE (interval);
        accounts.configure ("{\"interval\": " + juce::String (interval) + "}");
        c.signIn();
        ++flows;

        juce::var device;
        ASSERT_TRUE (pumpUntil ([&]
        {
            const auto devices = accounts.devices();
            // Until this row's device is listed, a void value takes its place. Its polls have size
            // 0, so the wait goes on instead of measuring the earlier row's polls.
            device = devices.size() == flows ? devices.getLast() : juce::var();
            return device["polls"].size() >= 3;
        }, 10000));

        const auto& polls = *device["polls"].getArray();
        // The times are in seconds. Three polls give two gaps, so the row with interval 2 needs at
        // least 4 s of the 10 s allowed. Interval 0 is expected to give gaps of 1 s, the shortest
        // period.
        for (int i = 1; i < polls.size(); ++i)
            EXPECT_NEAR ((double) polls[i] - (double) polls[i - 1], gap, 0.3);

        c.cancelSignIn();
    }
}

// The three ways differ in who ends the flow: the client's own deadline, the service's answer to a
// poll, or the user. The last two rows give the code 600 s, so its running out can't be what ends
// them within the 5 s wait.
TEST_F (AccountClientTest, EndingsOfAWaitingSignIn)
{
    // Each ends the sign-in without a token and without a message.
    const struct
    {
        const char* name;
        const char* config;
        std::function<void (AccountClientTest&)> end;
    } cases[] = {
        { "the code runs out", "{\"interval\": 1, \"expires_in\": 2}", [] (AccountClientTest&) {} },
        { "the service says expired", "{\"interval\": 1, \"expires_in\": 600}",
          [] (AccountClientTest& t) { t.accounts.expire(); } },
        { "the artist cancels", "{\"interval\": 1, \"expires_in\": 600}",
          [] (AccountClientTest& t) { t.client().cancelSignIn(); } },
    };

    auto& c = client();

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.name);
        accounts.configure (row.config);
        c.signIn();
        ASSERT_TRUE (pumpUntil ([&] { return c.waitingForApproval(); }, 5000));
        // For the first row this does nothing, and the wait below simply outlasts the 2 s
        // lifetime.
        row.end (*this);

        ASSERT_TRUE (pumpUntil ([&] { return ! c.signingIn(); }, 5000));
        EXPECT_EQ (c.pollPeriodMs(), 0);
        EXPECT_EQ (c.error(), "");
        EXPECT_TRUE (c.token().isEmpty());

        // Polling has stopped for good.
        const auto polls = accounts.devices().getLast()["polls"].size();
        // Longer than the 1 s interval, so a poll timer left running would add at least one poll
        // to the count.
        pumpFor (1500);
        EXPECT_EQ (accounts.devices().getLast()["polls"].size(), polls);
    }
}

TEST_F (AccountClientTest, ApprovalThatArrivesAfterTheCodeRanOutIsIgnored)
{
    // The first poll leaves before the deadline and its "ok" comes back after it.
    accounts.configure (R"({"interval": 1, "expires_in": 2, "poll_delay_ms": 1500})");
    // With a period of 1 s the first poll leaves about 1 s after the start and is held for 1.5 s.
    // Its answer comes at about 2.5 s, past the 2 s lifetime.
    auto& c = client();
    c.signIn();
    ASSERT_TRUE (pumpUntil ([&] { return c.waitingForApproval(); }, 5000));
    accounts.approve();

    // Waiting for the service's own record proves that a good token really was on its way.
    // Otherwise the checks below would also pass if no approval had ever been sent.
    ASSERT_TRUE (pumpUntil ([&] { return accounts.devices()[0]["taken"]; }, 6000)) << "the token was handed over";
    pumpFor (300);
    EXPECT_FALSE (c.signingIn());
    EXPECT_TRUE (c.token().isEmpty());
    // Looks for the name of the setting and not for a token, so even an entry with an empty value
    // would fail.
    EXPECT_FALSE (fileHolds (yb::settingsKeys::accountToken));
    EXPECT_TRUE (accounts.requests ("/api/me").isEmpty());
}

TEST_F (AccountClientTest, CancelWhileTheStartIsOnItsWayOpensNoBrowser)
{
    accounts.configure (R"({"start_delay_ms": 600})");
    auto& c = client();

    c.signIn();
    c.cancelSignIn();
    EXPECT_FALSE (c.signingIn());
    // Cancelling does not call back the request, so the service still lists a device. The pump
    // that follows outlasts the 600 ms delay and gives the late answer time to arrive and be
    // ignored.
    ASSERT_TRUE (pumpUntil ([&] { return accounts.devices().size() == 1; }, 5000));
    pumpFor (1500);
    EXPECT_TRUE (opened.isEmpty());
    EXPECT_FALSE (c.waitingForApproval());
    EXPECT_TRUE (accounts.requests ("/api/device/poll").isEmpty());

    // Signing in again at once: the first start's answer, which arrives
    // first, is not taken for the second's.
    c.signIn();
    c.cancelSignIn();
    c.signIn();
    // Three devices: the one cancelled above, the one cancelled just now and the one still wanted.
    // The last is devices()[2], and its code must be in the only page opened.
    ASSERT_TRUE (pumpUntil ([&] { return accounts.devices().size() == 3; }, 5000));
    ASSERT_TRUE (pumpUntil ([&] { return c.waitingForApproval(); }, 5000));
    pumpFor (300);
    ASSERT_EQ (opened.size(), 1);
    EXPECT_TRUE (opened[0].endsWith (accounts.devices()[2]["user_code"].toString()));
}

TEST_F (AccountClientTest, StartsThatFailShowTheSignInError)
{
    // The first two rows fail before there is a page to open, the last two when it is opened. All
    // must end with the same message and with no poll sent.
    const struct
    {
        const char* name;
        std::function<void (AccountClientTest&)> arrange;
    } cases[] = {
        { "the service fails", [] (AccountClientTest& t) { t.accounts.configure (R"({"start_status": 503})"); } },
        { "the service is unreachable", [] (AccountClientTest& t) { t.client ("http://127.0.0.1:9"); } },
        { "the browser cannot open the page", [] (AccountClientTest& t) { t.browserOpens = false; } },
        { "the page is not a web page",
          [] (AccountClientTest& t)
          {
              // The real opener decides.
              t.client().openBrowser = [] (const juce::String& url) { return yb::openWebPage (url); };
              // The raw string needs its own delimiter, because the text holds a closing bracket
              // followed by a quote, which would end a plain one early.
              t.accounts.configure (R"j({"url": "javascript:alert(1)"})j");
          } },
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.name);
        made = nullptr;
        browserOpens = true;
        // Puts back both keys that the rows change. Together with the new client and a working
        // opener, this keeps one row's failure from causing the next one's.
        accounts.configure (R"({"start_status": 200, "url": null})");
        row.arrange (*this);

        // Returns the client that the row made, if it made one, so the unreachable address and the
        // replaced opener stay in force.
        auto& c = client();
        c.signIn();
        ASSERT_TRUE (pumpUntil ([&] { return ! c.signingIn(); }, 20000));
        EXPECT_EQ (c.error(), signInFailed);
        EXPECT_EQ (c.pollPeriodMs(), 0);
    }

    EXPECT_TRUE (accounts.requests ("/api/device/poll").isEmpty());

    // The next start that works clears the error.
    made = nullptr;
    browserOpens = true;
    accounts.configure (R"({"url": null})");
    client().signIn();
    ASSERT_TRUE (pumpUntil ([&] { return client().waitingForApproval(); }, 5000));
    EXPECT_EQ (client().error(), "");
}

TEST_F (AccountClientTest, TokensThatCouldNotBeSentAsAHeaderAreNotKept)
{
    // A space breaks the header's form, a line break would start a second header, and 5000
    // characters is too long to be kept.
    const juce::String bad[] = { "with space", "with\r\nX-Injected: 1", juce::String::repeatedString ("t", 5000) };

    for (const auto& token : bad)
    {
        SCOPED_TRACE (token.substring (0, 20).toStdString());
        client().signIn();
        ASSERT_TRUE (pumpUntil ([&] { return client().waitingForApproval(); }, 5000));
        // The approval is read as a URL query, so the token is escaped to carry its spaces and
        // line breaks unchanged to the service.
        accounts.approve ("token=" + juce::URL::addEscapeChars (token, true));
        ASSERT_TRUE (pumpUntil ([&] { return ! client().signingIn(); }, 5000));

        EXPECT_TRUE (client().token().isEmpty());
        // Unlike a cancelled or expired sign-in, which ends silently, a token that is turned down
        // shows the error.
        EXPECT_EQ (client().error(), signInFailed);
        EXPECT_FALSE (fileHolds (yb::settingsKeys::accountToken));
    }

    // No account check went out, so none of these tokens was ever put into a request of that kind.
    EXPECT_TRUE (accounts.requests ("/api/me").isEmpty());
}

TEST_F (AccountClientTest, ServiceThatNoLongerKnowsTheTokenSignsOut)
{
    // Stored before the client is made, because the client takes it up when it is built. The
    // service never issued this token, so the client's first check must fail.
    storedToken ("a-token-signed-out-elsewhere");
    auto& c = client();
    // The stored token is in use until the service answers. Only that answer, handled in the wait
    // below, removes it.
    EXPECT_EQ (c.token(), "a-token-signed-out-elsewhere");

    ASSERT_TRUE (pumpUntil ([&] { return c.token().isEmpty(); }, 5000));
    EXPECT_FALSE (c.status().signedIn);
    EXPECT_FALSE (fileHolds ("a-token-signed-out-elsewhere"));
}

TEST_F (AccountClientTest, AnswersAboutAnEarlierTokenChangeNothing)
{
    // A 200 asked with a token signed out meanwhile does not sign in again.
    {
        const auto token = accounts.makeToken ("email=old%40example.com");
        storedToken (token);
        // Holds the answer to the new client's first check for 600 ms, which leaves time to sign
        // out before it arrives.
        accounts.configure (R"({"me_delay_ms": 600})");
        auto& c = client();
        c.signOut();
        EXPECT_TRUE (c.token().isEmpty()) << "at once";
        // Requests are answered in order, so once the sign-out is recorded, the delayed account
        // check ahead of it has been answered too.
        ASSERT_TRUE (pumpUntil ([&] { return accounts.state()["signedOut"].size() == 1; }, 5000));
        pumpFor (200);
        // Shows that the late answer really was a good one. With any other status the two checks
        // below would prove nothing.
        EXPECT_EQ (accounts.requests ("/api/me").getLast()["status"].toString(), "200");
        EXPECT_FALSE (c.status().signedIn);
        EXPECT_EQ (c.status().email, "");
    }

    // A 401 asked with an old token does not forget the new one: the old
    // token's check is answered after the poll that brought the new one.
    {
        made = nullptr;
        accounts.configure (R"({"me_delay_ms": 0, "poll_delay_ms": 500})");
        const auto old = accounts.makeToken();
        storedToken (old);
        auto& c = client();
        ASSERT_TRUE (pumpUntil ([&] { return c.status().signedIn; }, 5000));
        // Revoked only after the client has signed in with it, so that the next check with this
        // token gets a 401.
        accounts.revoke (old);

        c.signIn();
        ASSERT_TRUE (pumpUntil ([&] { return c.waitingForApproval(); }, 5000));
        const auto fresh = accounts.approve ("email=new%40example.com");
        // The poll is held for 500 ms, which leaves a gap in which the client still has the old
        // token while the new one is on its way.
        ASSERT_TRUE (pumpUntil ([&] { return c.pollInFlight(); }, 5000));
        c.refresh(); // asked with the old token, behind the poll

        // The log covers the whole test. Entry 0 is the check from the first block, 1 the old
        // token's check at the start, 2 the refresh that gets the 401, and 3 the new token's
        // check. With four entries, the 401 has been sent.
        ASSERT_TRUE (pumpUntil ([&] { return accounts.requests ("/api/me").size() >= 4; }, 5000));
        pumpFor (300);
        EXPECT_EQ (c.token(), fresh);
        EXPECT_TRUE (c.status().signedIn);
        EXPECT_EQ (c.status().email, "new@example.com");

        const auto me = accounts.requests ("/api/me");
        EXPECT_EQ (me[2]["bearer"].toString(), yb::test::tokenDigest (old));
        EXPECT_EQ (me[2]["status"].toString(), "401");
    }
}

TEST_F (AccountClientTest, SignOutTellsTheServiceAndWorksOffline)
{
    const auto token = accounts.makeToken();
    storedToken (token);
    {
        auto& c = client();
        ASSERT_TRUE (pumpUntil ([&] { return c.status().signedIn; }, 5000));
        c.signOut();
        // Checked without pumping first: the token must be gone when signOut returns, whatever the
        // service says later.
        EXPECT_TRUE (c.token().isEmpty());
        EXPECT_FALSE (c.status().signedIn);
        EXPECT_FALSE (fileHolds (token));
        ASSERT_TRUE (pumpUntil ([&] { return accounts.state()["signedOut"].size() == 1; }, 5000));
        EXPECT_EQ (accounts.state()["signedOut"][0].toString(), yb::test::tokenDigest (token));
        EXPECT_EQ (accounts.requests ("/api/signout")[0]["body"].toString(), "{}");
    }

    // Offline: gone locally all the same, at once.
    made = nullptr;
    storedToken ("offline-token");
    auto& offline = client ("http://127.0.0.1:9");
    EXPECT_EQ (offline.token(), "offline-token");
    // Nothing is pumped after this call, so the checks see only what signOut did by itself,
    // without an answer.
    offline.signOut();
    EXPECT_TRUE (offline.token().isEmpty());
    EXPECT_FALSE (fileHolds ("offline-token"));
}

TEST_F (AccountClientTest, RequestQueueAnswersInOrderOnTheMessageThread)
{
    // Starting from a stored token means that no device flow runs, so the only poll in the
    // service's log will be the one sent by hand below.
    storedToken (accounts.makeToken());
    auto& c = client();
    ASSERT_TRUE (pumpUntil ([&] { return c.status().signedIn; }, 5000));

    // One answer as the callback saw it, with the thread noted at the time of the call, since it
    // can't be found out afterwards.
    struct Answered
    {
        int status;
        juce::var json;
        bool onMessageThread;
    };
    std::vector<Answered> answers;
    // All requests share this callback, and it only appends. The order of the list is therefore
    // the order of the answers, and each can be matched to its request by index.
    auto record = [&] (int status, const juce::var& json)
    {
        answers.push_back ({ status, json, juce::MessageManager::getInstance()->isThisTheMessageThread() });
    };

    // The nested array gives the JSON writer a reason to break lines, which the check for one line
    // below would catch. The made-up device code gets a 404 with a JSON body, so an error's
    // details must reach the callback too.
    auto body = juce::JSON::parse (R"({"device_code": "nope", "n": [1, 2.5]})");
    c.request ("/api/me", {}, record);                            // GET without a body
    c.request ("/api/device/poll", body, record);                  // POST with one
    c.request ("/api/me", {}, record, "POST");                     // the method named
    c.request ("/device?code=NONE", {}, record);                   // not JSON

    ASSERT_TRUE (pumpUntil ([&] { return answers.size() == 4; }, 10000));
    for (const auto& a : answers)
        EXPECT_TRUE (a.onMessageThread);

    EXPECT_EQ (answers[0].status, 200);
    EXPECT_EQ (answers[0].json["email"].toString(), "artist@studio.test");
    EXPECT_EQ (answers[1].status, 404);
    EXPECT_EQ (answers[1].json["error"].toString(), "unknown device code");
    EXPECT_EQ (answers[2].status, 404) << "no such POST endpoint";
    // The page itself is found, so the status stays 200. Only the JSON is void, as the body can't
    // be parsed.
    EXPECT_EQ (answers[3].status, 200);
    EXPECT_TRUE (answers[3].json.isVoid());

    const auto polls = accounts.requests ("/api/device/poll");
    ASSERT_EQ (polls.size(), 1);
    EXPECT_EQ (polls[0]["method"].toString(), "POST");
    const auto sent = polls[0]["body"].toString();
    EXPECT_FALSE (sent.containsAnyOf ("\r\n")) << "one line";
    EXPECT_EQ (juce::JSON::parse (sent)["device_code"].toString(), "nope");
    EXPECT_EQ (polls[0]["bearer"].toString(), yb::test::tokenDigest (c.token()));

    // Unreachable: status 0 and no JSON.
    made = nullptr;
    // c refers to the client just destroyed and must not be used from here on. The list is emptied
    // so that the next answer is entry 0.
    answers.clear();
    client ("http://127.0.0.1:9").request ("/api/me", {}, record);
    ASSERT_TRUE (pumpUntil ([&] { return answers.size() == 1; }, 20000));
    EXPECT_EQ (answers[0].status, 0);
    EXPECT_TRUE (answers[0].json.isVoid());
}

// The argument is in seconds as the service sends it, and the result is in milliseconds, held
// between 0 and 3600000: 1.5 gives 1500 and -5 gives 0. A string or a void value is not a number
// and gives 0, even when the string reads 600.
TEST (AccountClientLimits, DeviceCodesLiveAtMostAnHour)
{
    EXPECT_EQ (yb::AccountClient::lifetimeFor (600), 600000);
    EXPECT_EQ (yb::AccountClient::lifetimeFor (1.5), 1500);
    EXPECT_EQ (yb::AccountClient::lifetimeFor (1.0e12), 3600000) << "a deadline far enough to wrap the counter";
    EXPECT_EQ (yb::AccountClient::lifetimeFor (-5), 0);
    EXPECT_EQ (yb::AccountClient::lifetimeFor ("600"), 0);
    EXPECT_EQ (yb::AccountClient::lifetimeFor ({}), 0);
}
