#include "beat/UdpLink.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cmath>
#include <netdb.h>
#include <pthread.h>

#include <system_error>
#include <thread>

namespace yb
{
namespace
{
constexpr double helloIntervalMs = 500.0;
constexpr double aliveProbeIntervalMs = 250.0;
constexpr double eagerProbeIntervalMs = 200.0;
constexpr double eagerProbeSpanMs = 10000.0;
constexpr double idleProbeIntervalMs = 1000.0;
constexpr int waitMs = 10;
// With nothing due, the loop waits this long at most: the socket wakes it for
// a datagram, so this only spaces the hellos, probes and a stop's notice.
constexpr int idleWaitMs = 50;
constexpr int burstLimit = 64;
constexpr double roundTripLimitMs = 10000.0;
// A lookup of the relay's name that found nothing is tried again this late.
constexpr double lookupRetryMs = 5000.0;
// The loop waits at most 50 ms at a time and looks no name up, so it ends
// within a turn; this is only the point past which JUCE would kill the thread, far
// beyond anything a turn takes.
constexpr int stopTimeoutMs = 4000;

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

bool isNumericIpv4 (const juce::String& host)
{
    in_addr parsed {};

    if (inet_pton (AF_INET, host.toRawUTF8(), &parsed) != 1)
        return false;

    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop (AF_INET, &parsed, text, sizeof (text)) != nullptr && host == text;
}

bool isToken (const juce::MemoryBlock& block) { return block.getSize() == (size_t) udp::tokenSize; }
} // namespace

// The socket is IPv4, so IPv6 answers (which a resolver may list first) are
// no use to it.
juce::StringArray UdpLink::lookUpIpv4 (const juce::String& host)
{
    juce::StringArray found;

    if (isNumericIpv4 (host))
    {
        found.add (host);
        return found;
    }

    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* info = nullptr;

    if (host.isEmpty() || getaddrinfo (host.toRawUTF8(), nullptr, &hints, &info) != 0)
        return found;

    for (auto* at = info; at != nullptr; at = at->ai_next)
    {
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*> (at->ai_addr);

        if (inet_ntop (AF_INET, &in->sin_addr, text, sizeof (text)) != nullptr)
            found.addIfNotAlreadyThere (text);
    }

    freeaddrinfo (info);
    return found;
}

// The relay's addresses for one start. A name is looked up on a thread of its
// own that nobody waits for: getaddrinfo cannot be cut short, and the link's
// thread must stop whenever it is asked to, so no lookup may sit in its loop.
// That thread holds this object, never the link, and its answer lands here
// even when the link has moved on. Until the answer is in the link has
// nowhere to send; an answer without an address is asked for again later.
struct UdpLink::RelayName
{
    RelayName (juce::String hostIn, NameLookup lookUpIn)
        : host (std::move (hostIn)), lookUp (std::move (lookUpIn))
    {
    }

    const juce::String host;
    const NameLookup lookUp;

    std::mutex lock;
    juce::StringArray addresses; // under lock: empty until the lookup is in, or when it found none
    bool looking = false;        // under lock
    double lookedAt = never;     // under lock: when the last lookup began
};

// Under name->lock.
void UdpLink::lookUp (const std::shared_ptr<RelayName>& name)
{
    name->looking = true;
    name->lookedAt = nowMs();

    try
    {
        std::thread ([name]
        {
            pthread_setname_np (pthread_self(), "Yarrowby lookup");
            auto found = name->lookUp (name->host);

            const std::lock_guard lock (name->lock);
            name->addresses = std::move (found);
            name->looking = false;
        }).detach();
    }
    catch (const std::system_error&)
    {
        name->looking = false; // asked again once the retry time has passed
    }
}

void smoothRoundTrip (std::atomic<double>& average, double sampleMs)
{
    if (sampleMs < 0.0 || sampleMs >= roundTripLimitMs)
        return;

    const auto old = average.load();
    average = old <= 0.0 ? sampleMs : 0.2 * sampleMs + 0.8 * old;
}

UdpLink::UdpLink()
    : juce::Thread ("Yarrowby UDP")
{
}

UdpLink::~UdpLink()
{
    stop();
}

void UdpLink::start (const juce::String& host, int port, const juce::MemoryBlock& newTicket)
{
    stop();

    relayHost = host;
    relayPort = port;
    // Assigned by size: JUCE copies even an empty block with memcpy from null.
    ticket.replaceAll (newTicket.getData(), newTicket.getSize());
    relayAddress = isNumericIpv4 (host) ? host : juce::String();
    relayName = std::make_shared<RelayName> (host, nameLookup);

    if (relayAddress.isNotEmpty())
        relayName->addresses.add (relayAddress);

    relayHeard = never;
    relayRtt = 0.0;
    beatDirect = false;
    {
        const std::lock_guard lock (peerLock);
        peerToken.reset();
        peerHost.clear();
        peerPort = 0;
        candidates.clear();
        peerHeard = never;
        peerRtt = 0.0;
    }
    lastHello = lastProbe = never;

    auto fresh = std::make_unique<juce::DatagramSocket>();

    if (! isToken (ticket) || port <= 0 || port > 65535 || ! fresh->bindToPort (0))
        return;

    {
        const std::lock_guard lock (socketLock);
        socket = std::move (fresh);
    }

    // Here, on the caller's thread, rather than first thing on the new link
    // thread: with no link thread running the override cannot race datagram()
    // or tick(), and the subclass's reset is complete before start returns
    // and the new thread reads its first datagram.
    restarted();
    running = true;

    {
        const std::lock_guard lock (relayName->lock);

        if (relayName->addresses.isEmpty())
            lookUp (relayName);
    }

    startThread();
}

void UdpLink::stop()
{
    running = false;
    stopThread (stopTimeoutMs);

    const std::lock_guard lock (socketLock);
    socket.reset();
}

void UdpLink::tryDirect (const juce::MemoryBlock& token, const std::vector<Address>& offered)
{
    if (! isToken (token))
        return;

    const std::lock_guard lock (peerLock);

    if (token != peerToken)
    {
        peerHost.clear();
        peerPort = 0;
        peerHeard = never;
        peerRtt = 0.0;
    }

    peerToken = token;
    candidates = offered;
    probeSince = nowMs();
}

int UdpLink::boundPort() const
{
    const std::lock_guard lock (socketLock);
    return socket != nullptr ? std::max (0, socket->getBoundPort()) : 0;
}

void UdpLink::sendBestWay (const juce::MemoryBlock& datagram)
{
    if (! sendDirect (datagram))
        writeToRelay (datagram.getData(), datagram.getSize());
}

bool UdpLink::sendDirect (juce::MemoryBlock datagram)
{
    Address peer;
    {
        const std::lock_guard lock (peerLock);

        if (! directAlive (nowMs()) || peerHost.isEmpty() || datagram.getSize() <= (size_t) udp::headerSize)
            return false;

        udp::putToken (datagram, peerToken);
        peer = { peerHost, peerPort };
    }

    return write (peer, datagram.getData(), datagram.getSize()) > 0;
}

juce::String UdpLink::relayTarget (double now)
{
    if (relayName == nullptr)
        return {};

    const std::lock_guard lock (relayName->lock);

    if (relayName->addresses.isEmpty() && ! relayName->looking && now - relayName->lookedAt >= lookupRetryMs)
        lookUp (relayName);

    return relayName->addresses[0];
}

int UdpLink::writeToRelay (const void* data, size_t size)
{
    const auto target = relayTarget (nowMs());
    return target.isNotEmpty() ? write ({ target, relayPort }, data, size) : -1;
}

// Only to numeric addresses: a name here would be looked up by the socket,
// on the link thread, where a lookup that hangs would hold up its stop. The
// relay's name is looked up apart (relayTarget); peers are addresses as
// they came in or as the relay offered them.
int UdpLink::write (const Address& to, const void* data, size_t size)
{
    if (to.port <= 0 || to.port > 65535 || ! isNumericIpv4 (to.host))
        return -1;

    const std::lock_guard lock (socketLock);
    return socket != nullptr ? socket->write (to.host, to.port, data, (int) size) : -1;
}

void UdpLink::run()
{
    while (! threadShouldExit())
    {
        const auto now = nowMs();

        if (now - lastHello >= helloIntervalMs)
            hello (now);

        const auto probeEvery = probeInterval (now);
        if (now - lastProbe >= probeEvery)
        {
            lastProbe = now;
            probe (now);
        }

        // Idle, the loop sleeps until the next hello or probe is due (at
        // most idleWaitMs) rather than waking a hundred times a second.
        const auto nextDue = std::min (lastHello + helloIntervalMs, lastProbe + probeEvery) - nowMs();
        const auto wantMs = tickDueSoon() ? waitMs : (int) std::clamp (std::ceil (nextDue), 1.0, (double) idleWaitMs);
        const auto ready = socket->waitUntilReady (true, wantMs);

        if (ready == 1)
            readDatagrams();
        else if (ready < 0)
            wait (wantMs); // a socket error would otherwise make this loop spin

        tick (nowMs());
    }
}

void UdpLink::hello (double now)
{
    lastHello = now;
    const auto datagram = udp::makeHello (ticket, now, helloFlags());
    writeToRelay (datagram.getData(), datagram.getSize());
}

double UdpLink::probeInterval (double now)
{
    if (directAlive (now))
        return aliveProbeIntervalMs;

    const std::lock_guard lock (peerLock);
    return now - probeSince < eagerProbeSpanMs ? eagerProbeIntervalMs : idleProbeIntervalMs;
}

void UdpLink::probe (double now)
{
    std::vector<Address> targets;
    juce::MemoryBlock token;
    {
        const std::lock_guard lock (peerLock);

        if (! isToken (peerToken))
            return;

        token = peerToken;

        if (directAlive (now))
            targets.push_back ({ peerHost, peerPort });
        else
            targets = candidates;
    }

    const auto datagram = udp::makeProbe (token, now);

    for (const auto& target : targets)
        if (target.host.isNotEmpty() && target.port > 0)
            write (target, datagram.getData(), datagram.getSize());
}

void UdpLink::readDatagrams()
{
    uint8_t buffer[udp::readLimit];

    for (int i = 0; i < burstLimit; ++i)
    {
        Address from;
        const auto size = socket->read (buffer, (int) sizeof (buffer), false, from.host, from.port);

        if (size <= 0)
            return;

        if (const auto type = udp::readType (buffer, size))
            received ((udp::Type) *type, buffer, size, from);
    }
}

void UdpLink::received (udp::Type type, const uint8_t* data, int size, const Address& from)
{
    if (isFromRelay (type, from))
        fromRelay (type, data, size, from);
    else
        fromPeer (type, data, size, from);
}

bool UdpLink::isFromRelay (udp::Type type, const Address& from) const
{
    if (relayAddress.isNotEmpty())
        return from == Address { relayAddress, relayPort };

    if (type != udp::Type::HelloEcho || relayName == nullptr)
        return false;

    const std::lock_guard lock (relayName->lock);
    return relayName->addresses.contains (from.host);
}

void UdpLink::fromRelay (udp::Type type, const uint8_t* data, int size, const Address& from)
{
    if (type == udp::Type::HelloEcho && size >= udp::timedSize)
    {
        const auto now = nowMs();
        relayAddress = from.host;
        relayHeard = now;

        if (const auto sent = udp::readTime (data, size))
            smoothRoundTrip (relayRtt, now - *sent);

        return;
    }

    if (relayAddress.isEmpty())
        return;

    if (type == udp::Type::Beat)
        beatDirect = false;

    datagram (type, data, size);
}

void UdpLink::fromPeer (udp::Type type, const uint8_t* data, int size, const Address& from)
{
    const auto token = udp::readToken (data, size);
    {
        const std::lock_guard lock (peerLock);

        if (! isToken (peerToken) || ! token || *token != peerToken)
            return;
    }

    if ((type == udp::Type::Probe || type == udp::Type::ProbeReply) && size >= udp::timedSize)
    {
        probed (type, data, size, from);
        return;
    }

    if (type == udp::Type::Beat)
        beatDirect = true;

    datagram (type, data, size);
}

void UdpLink::probed (udp::Type type, const uint8_t* data, int size, const Address& from)
{
    const auto now = nowMs();
    const auto token = udp::readToken (data, size);
    {
        const std::lock_guard lock (peerLock);

        // tryDirect may have offered a new token since fromPeer checked this
        // one: an exchange of the old token must not make the new one's peer.
        if (! token || *token != peerToken)
            return;

        if (! directAlive (now) || from == Address { peerHost, peerPort })
        {
            peerHost = from.host;
            peerPort = from.port;
            peerHeard = now;

            // Under the lock, like tryDirect's reset: smoothing is a load and
            // a store, and a reset between the two would be lost, leaving the
            // old peer's round trip on the new one.
            if (type == udp::Type::ProbeReply)
                if (const auto sent = udp::readTime (data, size))
                    smoothRoundTrip (peerRtt, now - *sent);
        }
    }

    if (type == udp::Type::Probe)
    {
        juce::MemoryBlock reply (data, (size_t) size);
        reply[4] = (char) udp::Type::ProbeReply;
        write (from, reply.getData(), reply.getSize());
    }
}
} // namespace yb
