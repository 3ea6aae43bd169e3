#pragma once
// The application's one UDP socket and the "Yarrowby UDP" thread that serves
// it: hellos to the relay, probes for a direct path to the producer's machine,
// and the sorting of what arrives. Threads: start, stop, tryDirect (and the
// destructor) on the message thread; datagram, tick and helloFlags on the
// link thread; restarted inside start, on the caller's thread, while no link
// thread runs; sendBestWay on the link thread (or any thread that cannot
// overlap a start); boundPort, directAlive and the atomics on any thread. A
// relay given by name is looked up once per start, on a thread of its own.

#include "beat/UdpDatagram.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace yb
{
class UdpLink : public juce::Thread
{
public:
    struct Address
    {
        juce::String host;
        int port = 0;

        bool operator== (const Address&) const = default;
    };

    UdpLink();
    ~UdpLink() override;

    // Message thread: (re)opens the link with fresh state. The link stays
    // closed when the ticket is not 8 bytes or no socket can be bound.
    void start (const juce::String& host, int port, const juce::MemoryBlock& ticket);

    // Message thread: closes the link; the thread stops and the socket goes.
    void stop();

    // Message thread: offers a direct path; an 8-byte token other than the
    // current one forgets the peer.
    void tryDirect (const juce::MemoryBlock& token, const std::vector<Address>& offered);

    // Over the direct path while it is alive, else to the relay. The link
    // thread (the subclass's tick), or a thread that cannot overlap a start:
    // the relay's address is read without a lock.
    void sendBestWay (const juce::MemoryBlock& datagram);
    bool sendDirect (juce::MemoryBlock datagram);

    // Any thread: the socket's bound port, 0 when there is none.
    int boundPort() const;

    // Any thread.
    bool directAlive (double nowMs) const { return running && nowMs < peerHeard + directLifeMs; }

    // Every IPv4 address a host stands for, from the system's resolver (a
    // numeric address as it is); blocks for as long as the lookup takes.
    static juce::StringArray lookUpIpv4 (const juce::String& host);

    using NameLookup = std::function<juce::StringArray (const juce::String& host)>;

    // For tests only: how later starts look the relay's name up, to count
    // the lookups or make one hang. Message thread. The lookup runs on a
    // thread of its own that may outlive the link: it must own what it uses.
    void setNameLookupForTesting (NameLookup lookup) { nameLookup = std::move (lookup); }

    static constexpr double never = -1.0e12;
    static constexpr double directLifeMs = 3000.0;

    // Read anywhere (the statistics, the cushion rule) without a lock.
    std::atomic<double> relayHeard { never };  // written on the link thread (hello echoes; reset by start)
    std::atomic<double> relayRtt { 0.0 };      // written on the link thread (hello echoes; reset by start)
    // Written under peerLock: on the link thread when a probe confirms the
    // peer, on the message thread by start and tryDirect.
    std::atomic<double> peerHeard { never };
    // Written under peerLock: smoothed on the link thread from probe replies,
    // reset on the message thread by start and tryDirect.
    std::atomic<double> peerRtt { 0.0 };
    std::atomic<bool> running { false };       // written on the message thread by start and stop
    std::atomic<bool> beatDirect { false };    // written on the link thread for each beat datagram (reset by start)

protected:
    // Called by start on the caller's thread (the message thread), after the
    // old link thread has stopped and before the new one starts, with none
    // of the link's locks held: an override may reset what datagram and tick
    // use without racing them. It must not call start or stop.
    virtual void restarted() {}
    // Link thread: everything that arrives other than link housekeeping.
    virtual void datagram (udp::Type type, const uint8_t* data, int size) = 0;
    // Link thread: once every turn of the loop, about every 10 ms while
    // tickDueSoon, else at least every 50 ms.
    virtual void tick (double nowMs) { juce::ignoreUnused (nowMs); }
    // Link thread: whether tick has something to do within the next few
    // milliseconds (a fragment to ask for again, a hole to give up).
    virtual bool tickDueSoon() { return false; }
    // Link thread: the flags byte of every hello.
    virtual uint8_t helloFlags() const { return 0; }

    // Link thread: the relay ticket of the current start.
    const juce::MemoryBlock& relayTicket() const { return ticket; }

private:
    struct RelayName;

    static void lookUp (const std::shared_ptr<RelayName>& name);
    void run() override;
    juce::String relayTarget (double nowMs);
    void hello (double nowMs);
    void probe (double nowMs);
    double probeInterval (double nowMs);
    void readDatagrams();
    void received (udp::Type type, const uint8_t* data, int size, const Address& from);
    bool isFromRelay (udp::Type type, const Address& from) const;
    void fromRelay (udp::Type type, const uint8_t* data, int size, const Address& from);
    void fromPeer (udp::Type type, const uint8_t* data, int size, const Address& from);
    void probed (udp::Type type, const uint8_t* data, int size, const Address& from);
    int writeToRelay (const void* data, size_t size);
    int write (const Address& to, const void* data, size_t size);

    // Written by start while no link thread runs / read on the link thread
    // (and by sendBestWay) without a lock.
    juce::String relayHost;
    juce::String relayAddress;  // also learned on the link thread from the first hello echo
    int relayPort = 0;
    juce::MemoryBlock ticket;
    // The addresses relayHost stands for, looked up once per start off the
    // link thread; shared with the lookup, and its own lock guards its fields.
    std::shared_ptr<RelayName> relayName;

    // Replaced under socketLock, by start and stop only while no link thread
    // runs, so the link thread waits on it and reads from it without the
    // lock; every write to it, from any thread, goes under socketLock.
    std::unique_ptr<juce::DatagramSocket> socket;
    mutable std::mutex socketLock;

    // Guards the direct path's members below, and every write to peerHeard
    // and peerRtt. Taken by the message thread (start, tryDirect) and the
    // link thread; never held together with socketLock.
    std::mutex peerLock;
    double probeSince = never;        // under peerLock
    juce::MemoryBlock peerToken;      // under peerLock
    std::vector<Address> candidates;  // under peerLock
    juce::String peerHost;            // under peerLock
    int peerPort = 0;                 // under peerLock

    NameLookup nameLookup = lookUpIpv4; // message thread

    // Link thread only (reset by start while no link thread runs).
    double lastHello = never;
    double lastProbe = never;

    JUCE_DECLARE_NON_COPYABLE (UdpLink)
};

// Smooths a round-trip sample into an average (0 = none yet). Samples outside
// 0 to 10 s are clock readings from before a restart and are ignored.
void smoothRoundTrip (std::atomic<double>& average, double sampleMs);
} // namespace yb
