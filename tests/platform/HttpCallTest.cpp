#include <gtest/gtest.h>

#include "platform/HttpCall.h"
#include "support/ChildServer.h"

namespace
{
juce::var callJson (const juce::String& method, const juce::String& url, const juce::String& body,
                    const juce::String& headers, int& status)
{
    const auto reply = yb::httpCall (method, url, juce::MemoryBlock (body.toRawUTF8(), body.getNumBytesAsUTF8()),
                                     headers, status, 5000);
    return juce::JSON::parse (reply.toString());
}

int freeLoopbackPort()
{
    juce::StreamingSocket probe;
    probe.createListener (0, "127.0.0.1");
    return probe.getBoundPort(); // closed again when probe goes
}

class HttpCallTest : public ::testing::Test
{
protected:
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
        int status = -1;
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
    EXPECT_LT (elapsed, 15000.0) << "the call must not hang past its time-out";
}

TEST (HttpCall, RefusesSchemesAndHostsOutsideTheService)
{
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
        EXPECT_FALSE (yb::isFetchableUrl (url));
        int status = -1;
        EXPECT_EQ (yb::httpCall ("GET", url, {}, {}, status, 1000).getSize(), 0u);
        EXPECT_EQ (status, 0);
    }

    secret.deleteFile();
}

TEST (HttpCall, AcceptsSecureUrlsAndPlainLoopback)
{
    for (const auto* url : { "https://api.example.test/api/me", "https://storage.example.test:8443/x?sig=1",
                             "http://127.0.0.1:8080/api", "http://localhost/x", "http://[::1]:9000/" })
    {
        SCOPED_TRACE (url);
        EXPECT_TRUE (yb::isFetchableUrl (url));
    }
}
