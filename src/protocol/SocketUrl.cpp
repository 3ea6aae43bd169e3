#include "protocol/SocketUrl.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace yb
{
namespace
{
namespace urls = boost::urls;

// The scheme is compared without regard to case ("WSS://" is wss://).
std::optional<bool> secureScheme (const urls::url_view& url)
{
    switch (url.scheme_id())
    {
        case urls::scheme::ws: return false;
        case urls::scheme::wss: return true;
        default: return std::nullopt;
    }
}

// A host the resolver and the certificate check take as it is: a name or an
// address, never empty, never percent-escaped (neither would decode it), and
// no "v1.…" future form in brackets.
bool isUsableHost (const urls::url_view& url)
{
    switch (url.host_type())
    {
        case urls::host_type::name:
            return ! url.encoded_host().empty() && url.encoded_host().find ('%') == urls::string_view::npos;
        case urls::host_type::ipv4:
        case urls::host_type::ipv6: return true;
        default: return false;
    }
}

// One to five digits (so "08080" is port 8080), 1 to 65535. The parser takes
// any run of digits and wraps what does not fit in 16 bits.
bool isValidPort (urls::string_view digits)
{
    if (digits.empty() || digits.size() > 5)
        return false;

    int value = 0;

    for (const auto c : digits)
    {
        if (c < '0' || c > '9')
            return false;

        value = value * 10 + (c - '0');
    }

    return value >= 1 && value <= 65535;
}

std::string defaultPort (bool secure)
{
    return secure ? "443" : "80";
}

// After an authority a path is empty or starts with '/'. The parser lets
// "ws://host:80x" through as port 80 and path "x", so this is checked here.
bool pathFollowsAuthority (const urls::url_view& url)
{
    const auto path = url.encoded_path();
    return path.empty() || path.front() == '/';
}

// The request target: a URL with no path asks for "/".
std::string targetOf (const urls::url_view& url)
{
    const std::string target (url.encoded_target());
    return target.empty() || target.front() != '/' ? "/" + target : target;
}
} // namespace

std::optional<SocketUrl> parseSocketUrl (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();

    if (utf8.size() > SocketUrl::maxLength)
        return std::nullopt;

    const auto parsed = urls::parse_uri (utf8);

    if (! parsed)
        return std::nullopt;

    const auto& url = *parsed;
    const auto secure = secureScheme (url);

    if (! secure || ! url.has_authority() || url.has_userinfo() || ! isUsableHost (url) || ! pathFollowsAuthority (url))
        return std::nullopt;

    if (url.has_port() && ! isValidPort (url.port()))
        return std::nullopt;

    SocketUrl socketUrl;
    socketUrl.secure = *secure;
    socketUrl.host = std::string (url.encoded_host_address());
    socketUrl.port = url.has_port() ? std::string (url.port()) : defaultPort (*secure);
    socketUrl.authority = std::string (url.encoded_authority());
    socketUrl.target = targetOf (url);
    return socketUrl;
}
} // namespace yb
