// Fuzzes the WebSocket address reader: any text must be refused or read
// without a crash or undefined behaviour. What is accepted must be safe to
// hand on (a host, port and target with no space, control character or byte
// above 127, a port of 1 to 65535, a target that starts with '/' and holds no
// fragment), and written back as a URL it must read the same again.

#include "base/Config.h"
#include "protocol/SocketUrl.h"

namespace
{
bool isPlainAscii (const std::string& text)
{
    for (const auto c : text)
        if ((unsigned char) c <= ' ' || (unsigned char) c >= 127)
            return false;

    return true;
}

bool isPort (const std::string& digits)
{
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of ("0123456789") != std::string::npos)
        return false;

    const auto value = std::stoi (digits);
    return value >= 1 && value <= 65535;
}

bool sameAddress (const yb::SocketUrl& a, const yb::SocketUrl& b)
{
    return a.secure == b.secure && a.host == b.host && a.port == b.port && a.authority == b.authority
           && a.target == b.target;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Addresses reach the reader as juce::Strings, which hold valid text: the
    // bytes are decoded the way outside text is, not handed to JUCE raw.
    const auto text = yb::decodeUtf8 (data, size);
    const auto url = yb::parseSocketUrl (text);

    if (! url)
        return 0;

    if (url->host.empty() || ! isPlainAscii (url->host) || ! isPlainAscii (url->authority) || ! isPort (url->port)
        || ! isPlainAscii (url->target) || url->target.front() != '/' || url->target.find ('#') != std::string::npos
        || url->authority.find ('@') != std::string::npos)
        __builtin_trap();

    // The target gains a '/' when the URL had no path, so a URL at the length
    // limit may come back one byte too long.
    const auto rewritten = (url->secure ? "wss://" : "ws://") + url->authority + url->target;

    if (rewritten.size() <= yb::SocketUrl::maxLength)
    {
        const auto again = yb::parseSocketUrl (juce::String (rewritten));

        if (! again || ! sameAddress (*url, *again))
            __builtin_trap();
    }

    return 0;
}
