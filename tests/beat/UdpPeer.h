#pragma once
// A UDP end on 127.0.0.1 for the link tests, standing in for the relay or the
// producer's machine. A thread of its own records every datagram that arrives
// and, when asked to, echoes hellos and answers probes as the far end would.

#include "beat/UdpDatagram.h"

#include <condition_variable>
#include <mutex>

namespace yb::test
{
class UdpPeer : private juce::Thread
{
public:
    struct Arrival
    {
        juce::MemoryBlock bytes;
        juce::String host;
        int port = 0;
        double atMs = 0.0;

        int type() const { return bytes.getSize() > 4 ? (uint8_t) bytes[4] : -1; }
        juce::MemoryBlock token() const { return juce::MemoryBlock (bytes.begin() + 5, 8); }

        // The sender's clock in a hello or probe: when it was sent, which a
        // busy machine can put well before atMs.
        double sentMs() const
        {
            return udp::readTime (static_cast<const uint8_t*> (bytes.getData()), (int) bytes.getSize()).value_or (-1.0);
        }
    };

    UdpPeer() : juce::Thread ("test UDP peer")
    {
        socket.bindToPort (0, "127.0.0.1");
        startThread();
    }

    ~UdpPeer() override { stopThread (2000); }

    int port() const { return socket.getBoundPort(); }

    // Hello echoes carry the hello's clock minus this many ms, so a test can
    // set the round trip the link measures.
    std::atomic<bool> echoHellos { false };
    std::atomic<double> echoDelayMs { 0.0 };

    // Same for probe replies.
    std::atomic<bool> answerProbes { false };
    std::atomic<double> replyDelayMs { 0.0 };

    void send (int toPort, const juce::MemoryBlock& datagram)
    {
        const std::lock_guard lock (writeLock);
        socket.write ("127.0.0.1", toPort, datagram.getData(), (int) datagram.getSize());
    }

    // Waits until count datagrams of the type have arrived since index from;
    // returns them (fewer when the deadline passed).
    std::vector<Arrival> waitFor (int type, size_t count, int timeoutMs, size_t from = 0)
    {
        std::unique_lock lock (arrivalLock);
        std::vector<Arrival> found;
        arrived.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] {
            found = matching (type, from);
            return found.size() >= count;
        });
        found = matching (type, from);
        return found;
    }

    size_t received() const
    {
        const std::lock_guard lock (arrivalLock);
        return arrivals.size();
    }

private:
    std::vector<Arrival> matching (int type, size_t from) const
    {
        std::vector<Arrival> found;
        for (auto i = from; i < arrivals.size(); ++i)
            if (arrivals[i].type() == type)
                found.push_back (arrivals[i]);
        return found;
    }

    void run() override
    {
        uint8_t buffer[2048];

        while (! threadShouldExit())
        {
            if (socket.waitUntilReady (true, 10) != 1)
                continue;

            Arrival a;
            const auto size = socket.read (buffer, (int) sizeof (buffer), false, a.host, a.port);

            if (size <= 0)
                continue;

            a.bytes = juce::MemoryBlock (buffer, (size_t) size);
            a.atMs = juce::Time::getMillisecondCounterHiRes();
            answer (a);
            {
                const std::lock_guard lock (arrivalLock);
                arrivals.push_back (a);
            }
            arrived.notify_all();
        }
    }

    void answer (const Arrival& a)
    {
        const auto type = a.type();
        const auto time = udp::readTime (static_cast<const uint8_t*> (a.bytes.getData()), (int) a.bytes.getSize());

        if (! time)
            return;

        auto reply = a.bytes;

        if (type == (int) udp::Type::Hello && echoHellos)
        {
            reply[4] = (char) udp::Type::HelloEcho;
            const auto sent = *time - echoDelayMs.load();
            reply.copyFrom (&sent, 13, 8);
        }
        else if (type == (int) udp::Type::Probe && answerProbes)
        {
            reply[4] = (char) udp::Type::ProbeReply;
            const auto sent = *time - replyDelayMs.load();
            reply.copyFrom (&sent, 13, 8);
        }
        else
        {
            return;
        }

        const std::lock_guard lock (writeLock);
        socket.write (a.host, a.port, reply.getData(), (int) reply.getSize());
    }

    juce::DatagramSocket socket;
    std::mutex writeLock;
    mutable std::mutex arrivalLock;
    std::condition_variable arrived;
    std::vector<Arrival> arrivals;
};

// Waits for a condition with a deadline, checking every few ms.
template <typename Condition>
bool eventually (Condition condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;

        juce::Thread::sleep (2);
    }

    return true;
}
} // namespace yb::test
