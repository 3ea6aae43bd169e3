#pragma once
// The application's one UDP socket and the "Yarrowby UDP" thread that serves
// it: hellos to the relay, probes for a direct path to the producer's machine,
// and the sorting of what arrives. start, tryDirect and stop: message thread;
// the virtuals: the link thread; sendBestWay: the link thread (or any thread
// that cannot overlap a start); the atomics: any thread.

#include "beat/UdpDatagram.h"

#include <atomic>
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

    // (Re)opens the link with fresh state. The link stays closed when the
    // ticket is not 8 bytes or no socket can be bound.
    void start (const juce::String& host, int port, const juce::MemoryBlock& ticket);

    // Closes the link: the thread stops and the socket goes.
    void stop();

    // Offers a direct path; an 8-byte token other than the current one forgets the peer.
    void tryDirect (const juce::MemoryBlock& token, const std::vector<Address>& offered);

    // Over the direct path while it is alive, else to the relay.
    void sendBestWay (const juce::MemoryBlock& datagram);
    bool sendDirect (juce::MemoryBlock datagram);

    // The socket's bound port, 0 when there is none.
    int boundPort() const;

    bool directAlive (double nowMs) const { return running && nowMs < peerHeard + directLifeMs; }

    static constexpr double never = -1.0e12;
    static constexpr double directLifeMs = 3000.0;

    std::atomic<double> relayHeard { never };
    std::atomic<double> relayRtt { 0.0 };
    std::atomic<double> peerHeard { never };
    std::atomic<double> peerRtt { 0.0 };
    std::atomic<bool> running { false };
    std::atomic<bool> beatDirect { false };

protected:
    virtual void restarted() {}
    virtual void datagram (udp::Type type, const uint8_t* data, int size) = 0;
    virtual void tick (double nowMs) { juce::ignoreUnused (nowMs); }
    virtual uint8_t helloFlags() const { return 0; }

    // The relay ticket of the current start; read on the link thread.
    const juce::MemoryBlock& relayTicket() const { return ticket; }

private:
    void run() override;
    void hello (double nowMs);
    void probe (double nowMs);
    double probeInterval (double nowMs);
    void readDatagrams();
    void received (udp::Type type, const uint8_t* data, int size, const Address& from);
    bool isFromRelay (udp::Type type, const Address& from) const;
    void fromRelay (udp::Type type, const uint8_t* data, int size, const Address& from);
    void fromPeer (udp::Type type, const uint8_t* data, int size, const Address& from);
    void probed (udp::Type type, const uint8_t* data, int size, const Address& from);
    int write (const Address& to, const void* data, size_t size);

    juce::String relayHost;
    juce::String relayAddress;
    int relayPort = 0;
    juce::MemoryBlock ticket;
    std::unique_ptr<juce::DatagramSocket> socket;
    mutable std::mutex socketLock;
    std::mutex peerLock;
    double probeSince = never;
    juce::MemoryBlock peerToken;
    std::vector<Address> candidates;
    juce::String peerHost;
    int peerPort = 0;

    // Link thread only.
    double lastHello = never;
    double lastProbe = never;

    JUCE_DECLARE_NON_COPYABLE (UdpLink)
};

// Smooths a round-trip sample into an average (0 = none yet). Samples outside
// 0 to 10 s are clock readings from before a restart and are ignored.
void smoothRoundTrip (std::atomic<double>& average, double sampleMs);
} // namespace yb
