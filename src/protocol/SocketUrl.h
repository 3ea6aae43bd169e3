#pragma once
// The address of a WebSocket server, read from a ws:// or wss:// URL. Any
// thread: a pure function of its argument.

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace yb
{
struct SocketUrl
{
    // Longer addresses are refused: no relay needs one, and the target goes
    // into the opening request line as it is.
    static constexpr size_t maxLength = 4096;

    bool secure = false;   // wss://
    std::string host;      // without brackets, for the resolver and the certificate check
    std::string port;      // digits as written, or 80 for ws:// and 443 for wss://
    std::string authority; // host and port as written, for the Host header
    std::string target;    // path and query, starting with '/'; the fragment is dropped
};

// "ws://host[:port][/path][?query][#fragment]" or "wss://…", the scheme in any
// case, an IPv6 host in brackets, surrounding white space ignored. Refused:
// any other scheme, anything that is not a well-formed URL (so no space,
// control character or byte above 127 anywhere), a user name, an empty or
// percent-escaped host, an IPv6 zone or other bracketed host that is not an
// IPv6 address, a port that is empty, longer than five digits or outside 1 to
// 65535, and anything longer than maxLength bytes of UTF-8.
std::optional<SocketUrl> parseSocketUrl (const juce::String& text);
} // namespace yb
