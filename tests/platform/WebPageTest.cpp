// Opening the browser: which URLs are refused, and that an accepted one
// reaches the desktop's opener as one argument of its own, untouched by any
// shell. A stand-in xdg-open on PATH records what it was started with.

#include <gtest/gtest.h>

#include "platform/WebPage.h"
#include "support/FakeOpener.h"

namespace
{
bool startedWithin (const yb::test::FakeOpener& opener, int count, int ms)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) ms;

    while (opener.starts().size() < count && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (10);

    return opener.starts().size() >= count;
}
} // namespace

TEST (WebPage, RefusedUrlsNeverReachTheOpener)
{
    yb::test::FakeOpener opener;

    const char* const refused[] = {
        "javascript:alert(1)",
        "file:///etc/passwd",
        "ftp://example.com/",
        "data:text/html,<b>hi</b>",
        "http://example.com/signin",           // plain http to another host
        "http://127.0.0.1.example.com/",       // looks like loopback, is not
        "http://localhost@example.com/",       // the host is example.com
        "https://user:pw@example.com/",
        "https:///no-host",
        "https://",
        "--help",
        "-https://example.com/",
        "https://example.com/a b",             // a space
        "https://example.com/\"quoted\"",
        "https://example.com/`id`",
        "https://example.com/\\..\\",
        "https://example.com/\nhttps://other.example/",
        "https://example.com/\t",
        "https://exämple.com/",                // outside ASCII
        "",
    };

    for (const auto* url : refused)
    {
        const auto text = juce::String::fromUTF8 (url);
        SCOPED_TRACE (text.toStdString());
        EXPECT_FALSE (yb::isOpenableUrl (text));
        EXPECT_FALSE (yb::openWebPage (text));
    }

    const auto tooLong = "https://example.com/" + juce::String::repeatedString ("a", yb::maxWebPageUrl);
    EXPECT_FALSE (yb::openWebPage (tooLong));

    juce::Thread::sleep (300);
    EXPECT_EQ (opener.starts().size(), 0);
}

TEST (WebPage, AcceptedUrlIsTheOpenersOneArgumentByteForByte)
{
    yb::test::FakeOpener opener;

    // What a shell would expand, split or end a command at: the opener must
    // see each exactly as written.
    const juce::StringArray accepted {
        "https://api.yarrowby.app/device?code=ABCD-EFGH",
        "https://example.com/?a=1&b=$(id)&c=';reboot;'#x",
        "https://example.com/$HOME/*/!!/(x)+[y]~%20z",
        "HTTPS://Example.COM:8443/",
        "http://127.0.0.1:47002/device?code=WXYZ-BCDF",
        "http://localhost/takes",
        "http://[::1]:9/",
    };

    for (int i = 0; i < accepted.size(); ++i)
    {
        SCOPED_TRACE (accepted[i].toStdString());
        EXPECT_TRUE (yb::isOpenableUrl (accepted[i]));
        ASSERT_TRUE (yb::openWebPage (accepted[i]));
        ASSERT_TRUE (startedWithin (opener, i + 1, 5000));
    }

    juce::StringArray seen;
    for (const auto& start : opener.starts())
    {
        ASSERT_EQ (start.size(), 2) << start.joinIntoString (" | ");
        EXPECT_EQ (start[0], opener.program().getFullPathName());
        seen.add (start[1]);
    }

    seen.sort (false);
    auto wanted = accepted;
    wanted.sort (false);
    EXPECT_EQ (seen, wanted);
}

TEST (WebPage, WithoutAnOpenerOnThePathNothingOpens)
{
    yb::test::FakeOpener opener;
    opener.program().deleteFile();

    EXPECT_FALSE (yb::openWebPage ("https://example.com/"));

    // Present but not executable is no opener either.
    opener.program().replaceWithText ("#!/bin/sh\n", false, false, "\n");
    opener.program().setExecutePermission (false);
    EXPECT_FALSE (yb::openWebPage ("https://example.com/"));
}
