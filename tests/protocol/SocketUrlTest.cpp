#include <gtest/gtest.h>

#include "protocol/SocketUrl.h"

namespace
{
struct Expected
{
    bool secure;
    std::string host, port, authority, target;
};

std::string pathOfLength (size_t total)
{
    const std::string start = "ws://h/";
    return start + std::string (total - start.size(), 'a');
}
} // namespace

TEST (SocketUrl, ReadsSchemeHostPortAndTarget)
{
    struct Case { juce::String url; Expected read; };
    const Case cases[] = {
        { "ws://relay.example.com", { false, "relay.example.com", "80", "relay.example.com", "/" } },
        { "wss://relay.example.com", { true, "relay.example.com", "443", "relay.example.com", "/" } },
        // The scheme in any case; the host as written, for the Host header and the certificate.
        { "WSS://Relay.Example.com:8443/join", { true, "Relay.Example.com", "8443", "Relay.Example.com:8443", "/join" } },
        { "Ws://h/", { false, "h", "80", "h", "/" } },
        { " \tws://h/a \r\n", { false, "h", "80", "h", "/a" } },
        { "ws://127.0.0.1:9001", { false, "127.0.0.1", "9001", "127.0.0.1:9001", "/" } },
        // Brackets stay in the Host header but not in what the resolver gets.
        { "ws://[::1]:8080/x", { false, "::1", "8080", "[::1]:8080", "/x" } },
        { "wss://[2001:db8::1]", { true, "2001:db8::1", "443", "[2001:db8::1]", "/" } },
        { "ws://[::ffff:1.2.3.4]/", { false, "::ffff:1.2.3.4", "80", "[::ffff:1.2.3.4]", "/" } },
        // The query goes with the path; the fragment stays here.
        { "ws://h?room=ab12", { false, "h", "80", "h", "/?room=ab12" } },
        { "ws://h/join?a=1&b=%20x#top", { false, "h", "80", "h", "/join?a=1&b=%20x" } },
        { "ws://h#top", { false, "h", "80", "h", "/" } },
        { "ws://h/a@b:c?d/e?f", { false, "h", "80", "h", "/a@b:c?d/e?f" } },
        { "ws://h:08080", { false, "h", "08080", "h:08080", "/" } },
        { "ws://h:1", { false, "h", "1", "h:1", "/" } },
        { "ws://h:65535", { false, "h", "65535", "h:65535", "/" } },
        { "ws://my_host-1.example~", { false, "my_host-1.example~", "80", "my_host-1.example~", "/" } },
        { juce::String (pathOfLength (yb::SocketUrl::maxLength)),
          { false, "h", "80", "h", pathOfLength (yb::SocketUrl::maxLength).substr (6) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.url.substring (0, 60));
        const auto url = yb::parseSocketUrl (c.url);
        ASSERT_TRUE (url.has_value());
        EXPECT_EQ (url->secure, c.read.secure);
        EXPECT_EQ (url->host, c.read.host);
        EXPECT_EQ (url->port, c.read.port);
        EXPECT_EQ (url->authority, c.read.authority);
        EXPECT_EQ (url->target, c.read.target);
    }
}

TEST (SocketUrl, RefusesWhatCannotBeConnectedToSafely)
{
    const juce::String cases[] = {
        // Not a WebSocket address.
        "", "nonsense", "http://h/", "wss:/h", "ws:h", "ws:///path", "wsx://h/",
        // No host, or one that is no name or address.
        "ws://", "ws://:80/", "ws://[::1/", "ws://[]/", "ws://[example.com]/", "ws://[v1.x]/",
        "ws://[fe80::1%25eth0]/", "ws://ex%61mple.com/", "ws://h]/", "ws://h<x>/",
        // A port that is empty, out of range, too long or followed by more.
        "ws://h:", "ws://[::1]:", "ws://h:0", "ws://h:65536", "ws://h:99999", "ws://h:000080", "ws://h:80:90",
        "ws://h:80x", "ws://h:+80", "ws://[::1]x", "ws://[::1]:8a",
        // A user name: the relay takes none, and "ws://good@evil" misleads.
        "wss://user@host/", "ws://@h", "ws://u:p@h", "ws://good.example:443@evil.example/",
        // Characters no URL holds raw; in the target they would go into the request line.
        "ws://h st/", "ws://h\tx/", "ws://h/a b", "ws://h/a\r\nX-Injected: 1", "ws://h/\x7f",
        juce::String::fromUTF8 ("ws://h\xc3\xa9/"), juce::String::fromUTF8 ("ws://h/\xc3\xa9"), "ws://h\\x/",
        "ws://h/a\\b", "ws://h/%zz", "ws://h/?a[]=1", "ws://h/#a b",
        juce::String (pathOfLength (yb::SocketUrl::maxLength + 1)),
    };

    for (const auto& url : cases)
        EXPECT_FALSE (yb::parseSocketUrl (url).has_value()) << url.substring (0, 60);
}
