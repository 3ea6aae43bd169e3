#include "protocol/RelayClient.h"

#include "base/Config.h"
#include "base/Json.h"

namespace yb
{
namespace
{
juce::String schemeOf (const juce::String& address)
{
    return address.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
}

int hexDigit (juce::juce_wchar c)
{
    if (c >= '0' && c <= '9') return (int) (c - '0');
    if (c >= 'a' && c <= 'f') return (int) (c - 'a') + 10;
    if (c >= 'A' && c <= 'F') return (int) (c - 'A') + 10;
    return -1;
}

// The bytes written as hex digits in text; anything else is skipped, and an
// odd digit at the end is dropped.
juce::MemoryBlock readHex (const juce::String& text)
{
    juce::MemoryBlock bytes;
    int high = -1;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto digit = hexDigit (*p);

        if (digit < 0)
            continue;

        if (high < 0)
        {
            high = digit;
            continue;
        }

        const auto byte = (uint8_t) ((high << 4) | digit);
        bytes.append (&byte, 1);
        high = -1;
    }

    return bytes;
}

// The host part of a relay address, used when the relay leaves its UDP host
// empty.
juce::String hostOf (const juce::String& address)
{
    const auto web = address.replace ("wss://", "https://").replace ("ws://", "http://");
    return juce::URL (web).getDomain();
}

bool isWholeNumber (const juce::var& value)
{
    return value.isInt() || value.isInt64();
}

// The longest refusal shown: unlike a name, room for the relay's longest
// sentences, while a relay that sends pages of text still gets only a line
// or two.
constexpr int refusalLimit = 300;
} // namespace

RelayClient::RelayClient (juce::String roleIn)
    : role (std::move (roleIn))
{
    socket.onText = [this] (const juce::String& text) { handleText (text); };

    socket.onBinary = [this] (const juce::MemoryBlock& block)
    {
        if (joined && onMessage)
            onMessage (block);
    };

    socket.onClose = [this] (const juce::String&)
    {
        joined = false;
        peer = false;

        if (onError)
            onError ("Connection lost", false);
    };
}

void RelayClient::join (const juce::String& urlIn, const juce::String& code, const juce::String& tokenIn)
{
    room = cleanCode (code);
    token = tokenIn;
    scheme = schemeOf (urlIn);
    moved = false;
    open (urlIn, {});
}

void RelayClient::open (const juce::String& urlIn, const juce::String& ticket)
{
    joined = false;
    peer = false;
    url = urlIn;
    socket.open (url);
    socket.sendText (joinMessage (ticket));
}

juce::String RelayClient::joinMessage (const juce::String& ticket) const
{
    auto* message = new juce::DynamicObject();
    message->setProperty ("role", role);
    message->setProperty ("room", room);
    message->setProperty ("moves", 1);

    if (who.isNotEmpty())
        message->setProperty ("who", who);

    if (name.isNotEmpty())
        message->setProperty ("name", name);

    if (ticket.isNotEmpty())
        message->setProperty ("ticket", ticket);
    else if (token.isNotEmpty())
        message->setProperty ("token", token);

    return juce::JSON::toString (juce::var (message), true);
}

void RelayClient::reportUdpLocal (const juce::String& host, int port)
{
    auto* message = new juce::DynamicObject();
    message->setProperty ("udp_local", juce::Array<juce::var> { host, port });
    send (juce::var (message));
}

void RelayClient::sendStats (const juce::var& stats)
{
    auto* message = new juce::DynamicObject();
    message->setProperty ("stats", stats);
    send (juce::var (message));
}

void RelayClient::send (const juce::var& message)
{
    socket.sendText (juce::JSON::toString (message, true));
}

void RelayClient::handleText (const juce::String& text)
{
    // Text that is not JSON, or nests too deep or runs too long to read
    // safely, comes back as no object at all.
    const auto message = parseJson (text).value_or (juce::var());

    // An array counts as an object to var, but holds no properties.
    const auto* object = message.getDynamicObject();

    if (object == nullptr)
        return;

    if (object->hasProperty ("move"))
        return follow (message["move"]);

    if (object->hasProperty ("error"))
        return refused (message["error"]);

    if ((bool) message["ok"])
        return accepted (message);

    if (object->hasProperty ("voice") || object->hasProperty ("voice_error"))
    {
        const auto voice = message["voice"];

        if (onVoice)
            onVoice (voice["url"].toString(), voice["producer"].toString(), voice["artist"].toString());

        return;
    }

    if (object->hasProperty ("udp_direct"))
        return directPath (message["udp_direct"]);

    if (object->hasProperty ("udp_peer"))
    {
        if (onUdpPeer)
            onUdpPeer ((bool) message["udp_peer"]);

        return;
    }

    if (object->hasProperty ("peer"))
    {
        peer = (bool) message["peer"];

        if (onPeer)
            onPeer (peer);
    }
}

// A redirection is followed only to an address of the scheme we joined with,
// so a relay cannot talk the client down from wss:// to ws://. A ticket, when
// the move carries one, stands in for the account token at the new relay;
// without one the new relay needs the token to know the artist, so it is kept
// for this and any later move.
void RelayClient::follow (const juce::var& move)
{
    const auto target = move["url"];

    if (! target.isString() || schemeOf (target.toString()) != scheme || scheme.isEmpty())
        return;

    const bool wasPeer = peer;
    moved = moved || joined;
    open (target.toString(), move["ticket"].toString());

    if (wasPeer && onPeer)
        onPeer (false);
}

void RelayClient::refused (const juce::var& error)
{
    socket.close();
    joined = false;
    peer = false;

    // The relay's own words reach the status line, tidied as any outside text.
    if (onError)
        onError (tidyText (error.toString(), refusalLimit), true);
}

void RelayClient::accepted (const juce::var& message)
{
    joined = true;
    const auto udp = message["udp"];

    if (udp.getDynamicObject() != nullptr && onUdp)
    {
        auto host = udp["ip"].toString();

        if (host.isEmpty())
            host = hostOf (url);

        onUdp (host, (int) udp["port"], readHex (udp["id"].toString()));
    }

    peer = (bool) message["peer"];

    if (onJoined && ! moved)
        onJoined();

    if (peer && onPeer)
        onPeer (true);
}

// Candidates are [host, port] pairs with a real port; the list is cut short
// so a relay cannot have the client probe an unbounded set of addresses.
void RelayClient::directPath (const juce::var& direct)
{
    std::vector<Address> candidates;

    if (const auto* to = direct["to"].getArray())
    {
        for (const auto& entry : *to)
        {
            if (candidates.size() >= maxDirectCandidates)
                break;

            const auto* pair = entry.getArray();

            if (pair == nullptr || pair->size() != 2 || ! isWholeNumber ((*pair)[1]))
                continue;

            const auto port = (juce::int64) (*pair)[1];
            const auto host = (*pair)[0].toString();

            if (host.isEmpty() || port < 1 || port > 65535)
                continue;

            candidates.emplace_back (host, (int) port);
        }
    }

    if (onUdpDirect)
        onUdpDirect (readHex (direct["key"].toString()), candidates);
}
} // namespace yb
