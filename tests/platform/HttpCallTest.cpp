/*
 * Runs yb::httpCall and yb::httpDownload against servers on this machine and checks the status,
 * outcome and body that come back. Fixture tests start an http_echo.py child, whose paths choose
 * between echoing the request as JSON, redirecting, and sending sized, cut or slow bodies. Many
 * failures look alike, with status 0 and no body, so the later tests go through fetch(), which
 * also collects an HttpOutcome and the time taken. Tests that use the child must check started()
 * before they ask it for anything.
 */
#include <gtest/gtest.h>

#include "platform/HttpCall.h"
#include "support/ChildServer.h"
#include "support/TempFolder.h"

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
// Sends the body as UTF-8 bytes without a terminator and reads the reply as JSON. A reply that is
// not JSON gives a void var, whose properties then read as empty and fail the comparisons.
juce::var callJson (const juce::String& method, const juce::String& url, const juce::String& body,
                    const juce::String& headers, int& status)
{
    const auto reply = yb::httpCall (method, url, juce::MemoryBlock (body.toRawUTF8(), body.getNumBytesAsUTF8()),
                                     headers, status, 5000);
    return juce::JSON::parse (reply.toString());
}

// Port 0 lets the system choose. The socket is closed on return, which is what leaves a port with
// nobody listening.
int freeLoopbackPort()
{
    juce::StreamingSocket probe;
    probe.createListener (0, "127.0.0.1");
    return probe.getBoundPort(); // closed again when probe goes
}

class HttpCallTest : public ::testing::Test
{
protected:
    // A member, so each test has a server of its own and the requests listed under /log come from
    // that test alone.
    yb::test::ChildServer server { { yb::test::fixturePath ("http_echo.py") } };
};
} // namespace

TEST_F (HttpCallTest, SendsMethodBodyAndHeadersAsGiven)
{
    ASSERT_TRUE (server.started());

    struct Case { const char* method; const char* body; };
    const Case cases[] = {
        { "GET", "" }, { "DELETE", "" }, { "POST", "{\"a\":1}" }, { "PUT", "raw bytes" }, { "POST", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.method + juce::String (" body=") + c.body);
        // No server sends -1, so a call that forgot to write the status would be noticed.
        int status = -1;
        // The escape in the query must arrive as it was sent: two%20words, not decoded and not
        // escaped a second time.
        const auto echo = callJson (c.method, server.baseUrl() + "/api/me?x=1&y=two%20words", c.body,
                                    "Authorization: Bearer t0k\r\nX-Yb-Test: yes", status);
        EXPECT_EQ (status, 200);
        EXPECT_EQ (echo["method"].toString(), c.method);
        EXPECT_EQ (echo["path"].toString(), "/api/me?x=1&y=two%20words");
        EXPECT_EQ (echo["body"].toString(), c.body);
        EXPECT_EQ (echo["headers"]["authorization"].toString(), "Bearer t0k");
        EXPECT_EQ (echo["headers"]["x-yb-test"].toString(), "yes");
    }
}

TEST_F (HttpCallTest, ReturnsTheServersStatusAndBody)
{
    ASSERT_TRUE (server.started());

    // An error status is still an answer, so 401, 404 and 500 come back with their bodies. A 204
    // has no body by definition and is left out of that check.
    for (int expected : { 201, 204, 401, 404, 500 })
    {
        int status = -1;
        const auto reply = yb::httpCall ("GET", server.baseUrl() + "/status/" + juce::String (expected), {}, {},
                                         status, 5000);
        EXPECT_EQ (status, expected);

        if (expected != 204)
            EXPECT_TRUE (reply.toString().contains ("\"method\""));
    }
}

TEST (HttpCall, NothingListeningGivesStatusZeroAndNoBody)
{
    int status = -1;
    const auto reply = yb::httpCall ("GET", "http://127.0.0.1:" + juce::String (freeLoopbackPort()) + "/", {}, {},
                                     status, 2000);
    EXPECT_EQ (status, 0);
    EXPECT_EQ (reply.getSize(), 0u);
}

TEST (HttpCall, ServerThatNeverAnswersIsGivenUp)
{
    // The kernel completes the handshake for a listening socket; nobody ever
    // accepts or answers.
    juce::StreamingSocket silent;
    ASSERT_TRUE (silent.createListener (0, "127.0.0.1"));

    int status = -1;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto reply = yb::httpCall ("GET", "http://127.0.0.1:" + juce::String (silent.getBoundPort()) + "/", {}, {},
                                     status, 1000);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_EQ (status, 0);
    EXPECT_EQ (reply.getSize(), 0u);
    // Far more than the 1000 ms time-out, to leave room for a busy machine while still catching a
    // call that hangs.
    EXPECT_LT (elapsed, 15000.0) << "the call must not hang past its time-out";
}

TEST (HttpCall, RefusesSchemesAndHostsOutsideTheService)
{
    // A real file with text in it, so that a file: URL that did get read would show up as a body
    // that is not empty.
    const juce::File secret = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("yb-secret", ".txt");
    secret.replaceWithText ("do not read me");

    const juce::String refused[] = {
        "file://" + secret.getFullPathName(),
        "ftp://127.0.0.1/x",
        "http://192.0.2.1/api/me",      // plain http to a host that is not this machine
        "http://127.0.0.1.evil.test/",  // looks like loopback, is not
        "http://127.0.0.1@192.0.2.1/",  // user-info hiding the real host
        "https:///no-host",
        "gopher://127.0.0.1/",
        "",
    };

    for (const auto& url : refused)
    {
        SCOPED_TRACE (url);
        // The predicate and the call are checked separately, because httpCall has to apply the
        // rule itself and not leave it to its callers.
        EXPECT_FALSE (yb::isFetchableUrl (url));
        int status = -1;
        EXPECT_EQ (yb::httpCall ("GET", url, {}, {}, status, 1000).getSize(), 0u);
        EXPECT_EQ (status, 0);
    }

    secret.deleteFile();
}

TEST (HttpCall, AcceptsSecureUrlsAndPlainLoopback)
{
    // Secure URLs may name other hosts and ports; plain http passes here for the three spellings
    // of this machine. Only the predicate is asked, so nothing is contacted.
    for (const auto* url : { "https://api.example.test/api/me", "https://storage.example.test:8443/x?sig=1",
                             "http://127.0.0.1:8080/api", "http://localhost/x", "http://[::1]:9000/" })
    {
        SCOPED_TRACE (url);
        EXPECT_TRUE (yb::isFetchableUrl (url));
    }
}

namespace
{
// What one call gave back. The status starts at -1 so that a call which never set it cannot pass
// for one that failed with 0.
struct Reply
{
    int status = -1;
    yb::HttpOutcome outcome = yb::HttpOutcome::answered;
    juce::MemoryBlock body;
    double ms = 0; // how long the call took

    juce::var json() const { return juce::JSON::parse (body.toString()); }
};

// Takes the limits by value because it puts its own outcome pointer into them; an outcome pointer
// set by the caller would be overwritten. The pointer leads to the local reply and is used only
// while the call runs.
Reply fetch (const juce::String& url, yb::HttpLimits limits = {}, const juce::String& method = "GET",
             const juce::String& body = {}, const juce::String& headers = {}, int timeoutMs = 5000)
{
    Reply reply;
    limits.outcome = &reply.outcome;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    reply.body = yb::httpCall (method, url, juce::MemoryBlock (body.toRawUTF8(), body.getNumBytesAsUTF8()), headers,
                               reply.status, timeoutMs, limits);
    reply.ms = juce::Time::getMillisecondCounterHiRes() - start;
    return reply;
}

// The location is escaped as a parameter value, so its own question marks, ampersands and
// fragments stay inside "to" and reach the server in one piece.
juce::String redirectTo (const juce::String& location, int code = 302)
{
    return "?code=" + juce::String (code) + "&to=" + juce::URL::addEscapeChars (location, true);
}

// Sets environment variables for the scope of a test and puts them back.
class ScopedEnvironment
{
public:
    // The old value has to be read before setenv replaces it. It is copied into a std::string
    // because the pointer from getenv need not stay valid after the variable changes.
    explicit ScopedEnvironment (std::initializer_list<std::pair<const char*, juce::String>> values)
    {
        for (const auto& [name, value] : values)
        {
            const auto* old = std::getenv (name);
            saved.push_back ({ name, old != nullptr, old != nullptr ? old : "" });
            ::setenv (name, value.toRawUTF8(), 1);
        }
    }

    // Runs on an early return from a failed ASSERT too, so the proxies do not leak into later
    // tests. wasSet tells a variable that was empty from one that did not exist, which has to be
    // unset again.
    ~ScopedEnvironment()
    {
        for (const auto& s : saved)
            s.wasSet ? ::setenv (s.name.c_str(), s.value.c_str(), 1) : ::unsetenv (s.name.c_str());
    }

private:
    struct Saved { std::string name; bool wasSet; std::string value; };
    std::vector<Saved> saved;
};
} // namespace

// The echo server stands in as the proxy for every URL but its own, so a
// redirection that were followed off this machine would arrive there, and
// nothing can reach a real outside host.
TEST_F (HttpCallTest, RedirectionsOffTheServiceAreRefusedBeforeAnyRequest)
{
    ASSERT_TRUE (server.started());
    // Named so that it lives until the end of the test; a temporary would restore the environment
    // before the first call.
    const ScopedEnvironment proxied { { "http_proxy", server.baseUrl() }, { "ftp_proxy", server.baseUrl() },
                                      { "no_proxy", "127.0.0.1" } };

    struct Case { int code; const char* location; };
    // The location that starts with two slashes takes its scheme from the answering URL, so it is
    // plain http to an outside host like the one before it.
    const Case cases[] = {
        { 302, "ftp://yb-outside.invalid/beat.wav" },
        { 302, "http://yb-outside.invalid/beat.wav" },
        { 307, "http://10.255.255.1/beat.wav" },
        { 301, "//yb-outside.invalid/relative-to-the-scheme" },
        { 302, "http://127.0.0.1@yb-outside.invalid/" },
        { 308, "file:///etc/passwd" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.location);
        const auto reply = fetch (server.baseUrl() + "/api/beat" + redirectTo (c.location, c.code));
        EXPECT_EQ (reply.status, 0);
        // Refused, not noAnswer: the .invalid names would fail to connect anyway, so the outcome
        // is what shows that the URL itself was turned down.
        EXPECT_EQ (reply.outcome, yb::HttpOutcome::refused);
        EXPECT_EQ (reply.body.getSize(), 0u);
    }

    int status = 0;
    // The log is the second proof. A request sent through the proxy carries the full URL as its
    // target, so it would not start with /api/beat.
    const auto seen = juce::JSON::parse (yb::httpCall ("GET", server.baseUrl() + "/log", {}, {}, status, 5000).toString());
    ASSERT_EQ (status, 200);
    ASSERT_TRUE (seen.isArray());

    for (const auto& target : *seen.getArray())
        EXPECT_TRUE (target.toString().startsWith ("/api/beat")) << "a refused target was asked for: " << target.toString();
}

TEST_F (HttpCallTest, RedirectionsAreFollowedWithTheMethodBrowsersUse)
{
    ASSERT_TRUE (server.started());

    struct Case
    {
        int code;
        const char* method;
        const char* location;
        const char* expectedMethod;
        bool bodyGoesOn; // with the headers that describe it
    };

    // These two are locals because the table keeps raw pointers into their text; built inside the
    // table as temporaries, they would be gone before the loop reads them.
    const auto loopback = server.baseUrl() + "/after";
    const auto byName = "http://localhost:" + juce::String (server.getPort()) + "/after";
    // 303 turns both POST and DELETE into GET, 301 and 302 do so for POST but 302 leaves PUT
    // alone, and 307 and 308 keep the method and the body.
    const Case cases[] = {
        { 302, "GET", loopback.toRawUTF8(), "GET", true },
        { 302, "GET", byName.toRawUTF8(), "GET", true },
        { 303, "POST", "/after", "GET", false },
        { 302, "POST", "/after", "GET", false },
        { 301, "POST", "/after", "GET", false },
        { 303, "DELETE", "/after", "GET", false },
        { 302, "PUT", "/after", "PUT", true },
        { 307, "POST", "/after", "POST", true },
        { 308, "PUT", "/after", "PUT", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.code) + " " + c.method + " -> " + c.location);
        const juce::String body = juce::String (c.method) == "GET" ? "" : "{\"take\":1}";
        const auto reply = fetch (server.baseUrl() + "/api/take" + redirectTo (c.location, c.code), {}, c.method,
                                  body, "Content-Type: application/json\r\nX-Yb-Test: yes");
        ASSERT_EQ (reply.status, 200);
        EXPECT_EQ (reply.outcome, yb::HttpOutcome::answered);
        const auto echo = reply.json();
        EXPECT_EQ (echo["path"].toString(), "/after");
        EXPECT_EQ (echo["method"].toString(), c.expectedMethod);
        EXPECT_EQ (echo["body"].toString(), c.bodyGoesOn ? body : "");
        // Content-Type describes the body and must go when the body does, while the unrelated
        // X-Yb-Test header is passed on in each case.
        EXPECT_EQ (echo["headers"]["content-type"].toString(), c.bodyGoesOn ? "application/json" : "");
        EXPECT_EQ (echo["headers"]["x-yb-test"].toString(), "yes");
    }
}

TEST_F (HttpCallTest, RelativeLocationsAreReadAgainstTheAnsweringUrl)
{
    ASSERT_TRUE (server.started());

    struct Case { juce::String location; juce::String path; };
    // Read against /a/b/c: the last segment is dropped first, so "d" gives /a/b/d and "../d" gives
    // /a/d. Climbing past the root stops there, as in "../../../d" giving /d. A bare query keeps
    // the c and replaces the old query, and a fragment is not sent.
    const Case cases[] = {
        { "d", "/a/b/d" },
        { "../d", "/a/d" },
        { "./d/../e", "/a/b/e" },
        { "../../../d", "/d" },
        { "/x/./y", "/x/y" },
        { "d/", "/a/b/d/" },
        { "?k=v", "/a/b/c?k=v" },
        { "d?k=v#part", "/a/b/d?k=v" },
        { "//127.0.0.1:" + juce::String (server.getPort()) + "/z", "/z" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.location);
        const auto reply = fetch (server.baseUrl() + "/a/b/c" + redirectTo (c.location));
        ASSERT_EQ (reply.status, 200);
        EXPECT_EQ (reply.json()["path"].toString(), c.path);
    }
}

TEST_F (HttpCallTest, AtMostFiveRedirectionsAreFollowed)
{
    ASSERT_TRUE (server.started());

    // /hops/5 counts down to /hops/0 in exactly five redirections. One more must fail the call as
    // a whole, without handing back the last redirection as if it were an answer.
    const auto five = fetch (server.baseUrl() + "/hops/5");
    EXPECT_EQ (five.status, 200);
    EXPECT_EQ (five.json()["path"].toString(), "/hops/0");

    const auto six = fetch (server.baseUrl() + "/hops/6");
    EXPECT_EQ (six.status, 0);
    EXPECT_EQ (six.outcome, yb::HttpOutcome::tooManyRedirects);
    EXPECT_EQ (six.body.getSize(), 0u);
}

TEST_F (HttpCallTest, CredentialsStayWithTheirOrigin)
{
    // A second server on the same address, so the port is the one thing that makes it another
    // origin.
    yb::test::ChildServer storage { { yb::test::fixturePath ("http_echo.py") } };
    ASSERT_TRUE (server.started());
    ASSERT_TRUE (storage.started());

    struct Case { juce::String location; bool sameOrigin; };
    const Case cases[] = {
        { "/api/me", true },
        { server.baseUrl() + "/api/me", true },
        { storage.baseUrl() + "/signed?sig=1", false },                                 // another port
        { "http://localhost:" + juce::String (server.getPort()) + "/api/me", false },   // another host name
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.location);
        const auto reply = fetch (server.baseUrl() + "/api/cloud/download" + redirectTo (c.location), {}, "GET", {},
                                  "Authorization: Bearer t0k\r\nCookie: s=1\r\nX-Yb-Test: yes");
        // The redirection is followed in each case, also to another origin. What changes is that
        // Authorization and Cookie are held back there, while other headers still go along.
        ASSERT_EQ (reply.status, 200);
        const auto headers = reply.json()["headers"];
        EXPECT_EQ (headers["authorization"].toString(), c.sameOrigin ? "Bearer t0k" : "");
        EXPECT_EQ (headers["cookie"].toString(), c.sameOrigin ? "s=1" : "");
        EXPECT_EQ (headers["x-yb-test"].toString(), "yes");
    }
}

TEST_F (HttpCallTest, BodiesOverTheCapEndTheCall)
{
    ASSERT_TRUE (server.started());
    constexpr juce::int64 cap = 100000;

    struct Case { const char* path; yb::HttpOutcome outcome; };
    // The cap is inclusive: 100000 bytes pass and 100001 do not. With length=none no size is
    // announced, so the excess can be noticed only while reading.
    const Case cases[] = {
        { "/bytes/100000", yb::HttpOutcome::answered },
        { "/bytes/100000?length=none", yb::HttpOutcome::answered },
        { "/bytes/100001", yb::HttpOutcome::tooLarge },              // declared too long
        { "/bytes/100001?length=none", yb::HttpOutcome::tooLarge },  // found too long
        { "/bytes/50000000?length=none", yb::HttpOutcome::tooLarge },
        { "/endless", yb::HttpOutcome::tooLarge },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        yb::HttpLimits limits;
        limits.maxBodyBytes = cap;
        // Keeps /endless from running on if the cap fails to work; the outcome would then be late
        // and not tooLarge.
        limits.deadlineMs = 20000;
        const auto reply = fetch (server.baseUrl() + c.path, limits);
        EXPECT_EQ (reply.outcome, c.outcome);

        if (c.outcome == yb::HttpOutcome::answered)
        {
            EXPECT_EQ (reply.status, 200);
            EXPECT_EQ ((juce::int64) reply.body.getSize(), cap);
        }
        else
        {
            EXPECT_EQ (reply.status, 0);
            EXPECT_EQ (reply.body.getSize(), 0u);
        }
    }
}

// A body written to a stream as it arrives: the whole of it, whatever the
// status, or (past the cap, cut short, or not stored) a failure with never
// more than the cap in the stream.
TEST_F (HttpCallTest, ABodyGoesToTheSinkAndTheCapStillEndsTheCall)
{
    ASSERT_TRUE (server.started());
    constexpr juce::int64 cap = 100000;

    // stored is the exact size expected in the sink, or -1 where the amount is left open and must
    // merely stay within the cap.
    struct Case { juce::String path; yb::HttpOutcome outcome; int status; juce::int64 stored; };
    // A length announced as too long fails before a byte is stored, hence 0. The redirected case
    // must leave 1000 bytes, the final body alone with nothing of the redirection's own answer in
    // front.
    const Case cases[] = {
        { "/bytes/100000", yb::HttpOutcome::answered, 200, cap },
        { "/bytes/100000?length=none", yb::HttpOutcome::answered, 200, cap },
        { "/x" + redirectTo ("/bytes/1000"), yb::HttpOutcome::answered, 200, 1000 },
        { "/bytes/100001", yb::HttpOutcome::tooLarge, 0, 0 },
        { "/bytes/100001?length=none", yb::HttpOutcome::tooLarge, 0, -1 },
        { "/endless", yb::HttpOutcome::tooLarge, 0, -1 },
        { "/bytes/100000?cut=60000", yb::HttpOutcome::noAnswer, 0, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        juce::MemoryOutputStream sink;
        yb::HttpLimits limits;
        limits.maxBodyBytes = cap;
        limits.deadlineMs = 20000;
        limits.sink = &sink;
        const auto reply = fetch (server.baseUrl() + c.path, limits);
        EXPECT_EQ (reply.outcome, c.outcome);
        EXPECT_EQ (reply.status, c.status);
        EXPECT_EQ (reply.body.getSize(), 0u) << "the body went to the sink";
        // A failed call may leave part of a body in the sink, so a caller has to look at the
        // status or outcome before using what is there.
        EXPECT_LE ((juce::int64) sink.getDataSize(), cap);

        if (c.stored >= 0)
            EXPECT_EQ ((juce::int64) sink.getDataSize(), c.stored);

        if (c.outcome == yb::HttpOutcome::answered)
            EXPECT_TRUE (sink.toString().containsOnly ("x"));
    }

    // Any status's body goes there: the caller decides what it is worth.
    juce::MemoryOutputStream sink;
    yb::HttpLimits limits;
    limits.sink = &sink;
    EXPECT_EQ (fetch (server.baseUrl() + "/status/404", limits).status, 404);
    EXPECT_TRUE (sink.toString().contains ("\"path\": \"/status/404\""));
}

TEST_F (HttpCallTest, ASinkThatCannotStoreTheBodyFailsTheCall)
{
    ASSERT_TRUE (server.started());
    // This Linux device opens normally but fails each write as if the disk were full. The body of
    // 1000000 bytes is larger than the stream's buffer, so writes do reach the device during the
    // call.
    juce::FileOutputStream full (juce::File ("/dev/full"));
    ASSERT_TRUE (full.openedOk());

    yb::HttpLimits limits;
    limits.sink = &full;
    const auto reply = fetch (server.baseUrl() + "/bytes/1000000", limits);
    EXPECT_EQ (reply.outcome, yb::HttpOutcome::unstored);
    EXPECT_EQ (reply.status, 0);
}

// A download into a file replaces what the file held; anything short of a
// whole 200 leaves no file at all.
TEST_F (HttpCallTest, ADownloadIntoAFileKeepsOnlyAWholeAnswer)
{
    ASSERT_TRUE (server.started());
    yb::test::TempFolder folder;

    struct Case { const char* path; bool kept; };
    // One case for each way to fall short: a complete answer with another status, a body over the
    // cap, one that never ends, and one that stops early.
    const Case cases[] = {
        { "/bytes/1000", true },
        { "/status/404", false },
        { "/bytes/100001?length=none", false },
        { "/endless", false },
        { "/bytes/50000?cut=20000", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto file = folder / "take.flac";
        // Old content makes both results visible: a good download must replace it without leaving
        // a tail, and a failed one must remove it.
        ASSERT_TRUE (file.replaceWithText ("what was there before"));
        yb::HttpLimits limits;
        limits.maxBodyBytes = 100000;
        limits.deadlineMs = 20000;
        EXPECT_EQ (yb::httpDownload (server.baseUrl() + c.path, {}, file, 5000, limits), c.kept);
        EXPECT_EQ (file.existsAsFile(), c.kept);

        if (c.kept)
            EXPECT_EQ (file.loadFileAsString(), juce::String::repeatedString ("x", 1000));
    }
}

TEST_F (HttpCallTest, BodyCutShortIsNoAnswer)
{
    ASSERT_TRUE (server.started());

    // Both announce 100000 bytes and deliver fewer. The 200 status has already arrived by then,
    // but it must not be reported for an incomplete body.
    for (const auto* path : { "/bytes/100000?cut=60000", "/bytes/100000?cut=0" })
    {
        SCOPED_TRACE (path);
        const auto reply = fetch (server.baseUrl() + path);
        EXPECT_EQ (reply.status, 0);
        EXPECT_EQ (reply.outcome, yb::HttpOutcome::noAnswer);
        EXPECT_EQ (reply.body.getSize(), 0u) << "part of a take or a beat is not the take or the beat";
    }
}

// 32 bytes every 100 ms is above the floor curl holds a transfer to (100 bytes
// a second), so only the call's own deadline ends it; the server would go on
// for 30 s.
TEST_F (HttpCallTest, TricklingServerIsGivenUpAtTheDeadline)
{
    ASSERT_TRUE (server.started());

    struct Case { const char* path; int timeoutMs; int deadlineMs; };
    // A deadline of 0 falls back on the time-out, so the first case ends after about 2 s. The
    // others have a time-out of 60 s, which leaves the 1.5 s deadline as the limit that has to
    // act.
    const Case cases[] = {
        { "/trickle?bytes=32&every=0.1&for=30", 2000, 0 },  // the time-out is the deadline
        { "/trickle?bytes=32&every=0.1&for=30", 60000, 1500 },
        { "/trickle-headers?every=0.1&for=30", 60000, 1500 },  // never gets as far as a body
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path + juce::String (" ") + juce::String (c.timeoutMs) + "/" + juce::String (c.deadlineMs));
        yb::HttpLimits limits;
        limits.deadlineMs = c.deadlineMs;
        const auto reply = fetch (server.baseUrl() + c.path, limits, "GET", {}, {}, c.timeoutMs);
        EXPECT_EQ (reply.status, 0);
        EXPECT_EQ (reply.outcome, yb::HttpOutcome::late);
        EXPECT_EQ (reply.body.getSize(), 0u);
        // Ten seconds lies between the longest limit of 2 s and the 30 s for which the server goes
        // on, so it tells which side ended the call.
        EXPECT_LT (reply.ms, 10000.0) << "the call must end at its deadline, not when the server stops";
    }

    // Existing callers, with no limits given, are held to their time-out.
    int status = -1;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto body = yb::httpCall ("GET", server.baseUrl() + "/trickle?bytes=32&every=0.1&for=30", {}, {}, status, 2000);
    EXPECT_EQ (status, 0);
    EXPECT_EQ (body.getSize(), 0u);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 10000.0);
}

TEST_F (HttpCallTest, CancellingEndsTheCallPromptly)
{
    ASSERT_TRUE (server.started());

    // The kernel completes the handshake for a listening socket; nobody ever
    // accepts or answers.
    juce::StreamingSocket silent;
    ASSERT_TRUE (silent.createListener (0, "127.0.0.1"));
    const auto silentUrl = "http://127.0.0.1:" + juce::String (silent.getBoundPort()) + "/";

    struct Case { juce::String url; juce::String method; };
    // Covers waiting for a first byte, with and without a request body, and being in the middle of
    // a slow answer.
    const Case cases[] = {
        { silentUrl, "GET" },
        { silentUrl, "POST" },
        { server.baseUrl() + "/trickle?bytes=32&every=0.1&for=30", "GET" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.method + " " + c.url);
        std::atomic<bool> cancel { false };
        // Sets the flag 300 ms in, when the call should be under way. The thread refers to the
        // local flag, so it has to be joined before the flag goes, and no ASSERT may stand between
        // here and the join.
        std::thread quitting ([&cancel] { juce::Thread::sleep (300); cancel = true; });

        yb::HttpLimits limits;
        limits.cancelled = &cancel;
        // With a time-out of 60 s, an end within 10 s can only come from the flag.
        const auto reply = fetch (c.url, limits, c.method, c.method == "POST" ? "{\"a\":1}" : "", {}, 60000);
        quitting.join();

        EXPECT_EQ (reply.status, 0);
        EXPECT_EQ (reply.outcome, yb::HttpOutcome::cancelled);
        EXPECT_EQ (reply.body.getSize(), 0u);
        EXPECT_LT (reply.ms, 10000.0) << "a cancelled call must not wait out its 60 s";
    }
}

TEST (HttpCall, CancelledBeforeItStartsMakesNoConnection)
{
    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));

    // Already set before the call begins, so nobody has to change it and it can be const.
    const std::atomic<bool> cancel { true };
    yb::HttpLimits limits;
    limits.cancelled = &cancel;
    const auto reply = fetch ("http://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/", limits);

    EXPECT_EQ (reply.status, 0);
    EXPECT_EQ (reply.outcome, yb::HttpOutcome::cancelled);
    // The kernel would queue a connection even though nobody accepts it, so the socket would
    // become ready. 0 means that the 200 ms passed without one.
    EXPECT_EQ (listener.waitUntilReady (true, 200), 0) << "no connection should be waiting to be accepted";
}
