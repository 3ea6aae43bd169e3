#include <gtest/gtest.h>

#include "beat/UdpLink.h"
#include "beat/UdpPeer.h"

#include <algorithm>
#include <condition_variable>

namespace
{
using yb::test::UdpPeer;
using yb::test::eventually;

const juce::MemoryBlock ticket ("TICKET-8", 8);
const juce::MemoryBlock token ("DIRECT-8", 8);

// A link that records what it hands to its subclass.
class RecordingLink : public yb::UdpLink
{
public:
    ~RecordingLink() override { stop(); }

    int beats() const { return beatCount; }

    using yb::UdpLink::sendBestWay;

private:
    void datagram (yb::udp::Type type, const uint8_t*, int) override
    {
        if (type == yb::udp::Type::Beat)
            ++beatCount;
    }

    std::atomic<int> beatCount { 0 };
};

juce::MemoryBlock beatDatagram (const juce::MemoryBlock& withToken)
{
    yb::udp::Fragment f;
    f.count = 1;
    return yb::udp::makeBeat (withToken, f);
}

juce::MemoryBlock askAgain() { return yb::udp::makeAskAgain (ticket, 1, { 42 }); }

double now() { return juce::Time::getMillisecondCounterHiRes(); }
} // namespace

TEST (UdpLinkThreads, OpensOnlyWithAnEightByteTicket)
{
    for (const size_t size : { 0u, 7u, 9u, 8u })
    {
        SCOPED_TRACE (size);
        UdpPeer relay;
        RecordingLink link;
        link.start ("127.0.0.1", relay.port(), juce::MemoryBlock (size, true));

        const bool opens = size == 8;
        EXPECT_EQ (link.running.load(), opens);
        EXPECT_EQ (link.boundPort() > 0, opens);
        EXPECT_EQ (link.isThreadRunning(), opens);

        if (opens)
            EXPECT_EQ (relay.waitFor ((int) yb::udp::Type::Hello, 1, 2000).size(), 1u);
    }
}

TEST (UdpLinkThreads, HellosCarryTheTicketEveryHalfSecondAndMeasureTheRoundTrip)
{
    UdpPeer relay;
    relay.echoHellos = true;
    relay.echoDelayMs = 100.0;
    RecordingLink link;
    link.start ("127.0.0.1", relay.port(), ticket);

    const auto first = relay.waitFor ((int) yb::udp::Type::Hello, 1, 2000);
    ASSERT_EQ (first.size(), 1u);
    EXPECT_EQ (first[0].bytes.getSize(), 22u);
    EXPECT_EQ (first[0].token(), ticket);
    EXPECT_EQ ((uint8_t) first[0].bytes[21], 0);
    EXPECT_EQ (first[0].port, link.boundPort());

    // Each sample is the echo's delay plus the loopback's own round trip,
    // which a busy machine can stretch to tens of ms but never below zero.
    constexpr double loopbackAllowanceMs = 60.0;
    ASSERT_TRUE (eventually ([&] { return link.relayRtt > 0.0; }, 2000));
    const auto firstRtt = link.relayRtt.load();
    EXPECT_GE (firstRtt, 100.0);
    EXPECT_LT (firstRtt, 100.0 + loopbackAllowanceMs);
    EXPECT_GT (link.relayHeard.load(), now() - 1000.0);

    relay.echoDelayMs = 200.0; // the next sample moves the average a fifth of the way
    ASSERT_TRUE (eventually ([&] { return link.relayRtt > firstRtt + 10.0; }, 2000));
    const auto moved = link.relayRtt.load() - 0.8 * firstRtt;
    EXPECT_GE (moved, 0.2 * 200.0);
    EXPECT_LT (moved, 0.2 * (200.0 + loopbackAllowanceMs));

    const auto hellos = relay.waitFor ((int) yb::udp::Type::Hello, 3, 3000);
    ASSERT_EQ (hellos.size(), 3u);
    EXPECT_NEAR (hellos[2].sentMs() - hellos[1].sentMs(), 500.0, 60.0);
}

TEST (UdpLinkThreads, ARelayGivenByNameIsLookedUpOncePerStartAndHeardOnlyAfterItsEchoAndOnlyFromThere)
{
    UdpPeer relay;
    UdpPeer stranger;
    RecordingLink link;
    const auto lookups = std::make_shared<std::atomic<int>> (0);
    link.setNameLookupForTesting ([lookups] (const juce::String& host)
    {
        ++*lookups;
        return yb::UdpLink::lookUpIpv4 (host);
    });
    link.start ("localhost", relay.port(), ticket);
    ASSERT_EQ (relay.waitFor ((int) yb::udp::Type::Hello, 1, 2000).size(), 1u);

    relay.send (link.boundPort(), beatDatagram (ticket));
    relay.waitFor ((int) yb::udp::Type::Hello, 2, 2000); // a full turn of the link loop later
    EXPECT_EQ (link.beats(), 0) << "a beat before the first echo is dropped";

    relay.echoHellos = true;
    ASSERT_TRUE (eventually ([&] { return link.relayHeard > 0.0; }, 2000));
    relay.send (link.boundPort(), beatDatagram (ticket));
    ASSERT_TRUE (eventually ([&] { return link.beats() == 1; }, 2000));

    stranger.send (link.boundPort(), beatDatagram (ticket));
    relay.send (link.boundPort(), beatDatagram (ticket));
    ASSERT_TRUE (eventually ([&] { return link.beats() == 2; }, 2000));
    juce::Thread::sleep (50);
    EXPECT_EQ (link.beats(), 2) << "another port without the direct token is not the relay";
    EXPECT_FALSE (link.beatDirect.load());

    // Hellos, echoes and ask-agains all went to the one address found.
    link.sendBestWay (askAgain());
    EXPECT_EQ (relay.waitFor ((int) yb::udp::Type::AskAgain, 1, 2000).size(), 1u);
    ASSERT_GE (relay.waitFor ((int) yb::udp::Type::Hello, 5, 3000).size(), 5u);
    EXPECT_EQ (lookups->load(), 1);

    link.start ("localhost", relay.port(), ticket);
    ASSERT_TRUE (eventually ([&] { return link.relayHeard > 0.0; }, 2000));
    EXPECT_EQ (lookups->load(), 2) << "a new start looks again: the relay may have moved";
}

TEST (UdpLinkThreads, ALookupThatHangsHoldsBackTheHellosButNeverTheStop)
{
    // Lookups that answer only when the test lets them, in turn.
    struct Gate
    {
        std::mutex lock;
        std::condition_variable opened;
        int asked = 0;    // under lock
        int released = 0; // under lock

        void release()
        {
            {
                const std::lock_guard guard (lock);
                ++released;
            }
            opened.notify_all();
        }
    };

    UdpPeer relay;
    RecordingLink link;
    const auto gate = std::make_shared<Gate>();
    link.setNameLookupForTesting ([gate] (const juce::String&)
    {
        std::unique_lock guard (gate->lock);
        const auto turn = gate->asked++;
        gate->opened.wait (guard, [&] { return gate->released > turn; });
        return juce::StringArray { "127.0.0.1" };
    });

    link.start ("relay.example", relay.port(), ticket);
    EXPECT_EQ (relay.waitFor ((int) yb::udp::Type::Hello, 1, 300).size(), 0u) << "nowhere to send yet";
    gate->release();
    EXPECT_EQ (relay.waitFor ((int) yb::udp::Type::Hello, 3, 2000).size(), 3u) << "the answer is used once it is in";

    link.start ("relay.example", relay.port(), ticket);
    juce::Thread::sleep (100);

    const auto before = now();
    link.stop();
    EXPECT_LT (now() - before, 500.0);
    EXPECT_FALSE (link.isThreadRunning());
    gate->release();
}

TEST (UdpLinkThreads, FindsTheAnsweringCandidateUsesItAndFallsBackWhenItGoesSilent)
{
    UdpPeer relay;
    relay.echoHellos = true;
    UdpPeer silent;
    UdpPeer peer;
    peer.answerProbes = true;
    peer.replyDelayMs = 400.0;
    RecordingLink link;
    link.start ("127.0.0.1", relay.port(), ticket);
    link.tryDirect (token, { { "127.0.0.1", silent.port() }, { "127.0.0.1", peer.port() }, { "", 5 }, { "127.0.0.1", 0 } });

    ASSERT_TRUE (eventually ([&] { return link.directAlive (now()); }, 2000));
    ASSERT_TRUE (eventually ([&] { return link.peerRtt > 0.0; }, 2000));
    // As with the hellos, the loopback adds its own round trip to the one set.
    const auto firstRtt = link.peerRtt.load();
    EXPECT_GE (firstRtt, 400.0);
    EXPECT_LT (firstRtt, 460.0);
    const auto aliveSince = link.peerHeard.load();
    const auto firstProbes = silent.waitFor ((int) yb::udp::Type::Probe, 1, 2000);
    ASSERT_GE (firstProbes.size(), 1u);
    EXPECT_EQ (firstProbes[0].token(), token);

    // Alive: probes go to the peer alone, every 250 ms, and the round trip is
    // smoothed. Which probes went where is judged by the time each carries: a
    // peer's thread held up on a busy machine reads earlier probes late.
    peer.replyDelayMs = 900.0;
    const auto peerSoFar = peer.received();
    const auto probes = peer.waitFor ((int) yb::udp::Type::Probe, 4, 2000, peerSoFar);
    ASSERT_EQ (probes.size(), 4u);
    EXPECT_NEAR (probes[2].sentMs() - probes[1].sentMs(), 250.0, 40.0);
    for (const auto& probe : silent.waitFor ((int) yb::udp::Type::Probe, 1000, 0))
        EXPECT_LE (probe.sentMs(), aliveSince) << "a probe to a silent candidate while the peer answers";
    // At least one answer in, the average has moved a fifth of the way or
    // more; after four it is still far from the last sample.
    EXPECT_GE (link.peerRtt.load(), 0.8 * 400.0 + 0.2 * 900.0);
    EXPECT_LT (link.peerRtt.load(), 850.0);

    // An ask-again goes direct with the direct token in place of the ticket.
    link.sendBestWay (askAgain());
    const auto direct = peer.waitFor ((int) yb::udp::Type::AskAgain, 1, 2000);
    ASSERT_EQ (direct.size(), 1u);
    EXPECT_EQ (direct[0].token(), token);
    EXPECT_EQ (juce::MemoryBlock (direct[0].bytes.begin() + 13, direct[0].bytes.getSize() - 13),
               juce::MemoryBlock (askAgain().begin() + 13, askAgain().getSize() - 13));
    EXPECT_EQ (relay.waitFor ((int) yb::udp::Type::AskAgain, 1, 1).size(), 0u);

    // Silent peer: after 3 s without confirmation the relay carries it again, with the ticket.
    peer.answerProbes = false;
    const auto lastHeard = link.peerHeard.load();
    ASSERT_TRUE (eventually ([&] { return ! link.directAlive (now()); }, 5000));
    EXPECT_GE (now() - lastHeard, 3000.0);
    const auto deadAt = now();
    const auto peerBefore = peer.received();
    link.sendBestWay (askAgain());
    const auto viaRelay = relay.waitFor ((int) yb::udp::Type::AskAgain, 1, 5000);
    ASSERT_EQ (viaRelay.size(), 1u) << "sent to the peer instead: "
                                    << peer.waitFor ((int) yb::udp::Type::AskAgain, 1, 0, peerBefore).size();
    EXPECT_EQ (viaRelay[0].token(), ticket);
    const auto laterProbe = [&] (const UdpPeer::Arrival& a) { return a.sentMs() > deadAt; };
    EXPECT_TRUE (eventually ([&] {
        const auto all = silent.waitFor ((int) yb::udp::Type::Probe, 1000, 0);
        return std::any_of (all.begin(), all.end(), laterProbe);
    }, 5000)) << "probing returns to all candidates";
}

TEST (UdpLinkThreads, AProbeFromASecondAddressIsAnsweredButDoesNotMoveThePeer)
{
    UdpPeer relay;
    UdpPeer peer;
    peer.answerProbes = true;
    UdpPeer second;
    RecordingLink link;
    link.start ("127.0.0.1", relay.port(), ticket);
    link.tryDirect (token, { { "127.0.0.1", peer.port() } });
    ASSERT_TRUE (eventually ([&] { return link.directAlive (now()); }, 2000));

    second.send (link.boundPort(), yb::udp::makeProbe (token, now()));
    const auto reply = second.waitFor ((int) yb::udp::Type::ProbeReply, 1, 2000);
    ASSERT_EQ (reply.size(), 1u);
    EXPECT_EQ (reply[0].bytes.getSize(), 21u);

    second.send (link.boundPort(), yb::udp::makeProbe (juce::MemoryBlock ("WRONG-TK", 8), now()));
    link.sendBestWay (askAgain());
    EXPECT_EQ (peer.waitFor ((int) yb::udp::Type::AskAgain, 1, 2000).size(), 1u);
    EXPECT_EQ (second.waitFor ((int) yb::udp::Type::AskAgain, 1, 100).size(), 0u);
    EXPECT_EQ (second.waitFor ((int) yb::udp::Type::ProbeReply, 2, 100).size(), 1u) << "a wrong token gets no answer";

    // A beat from the peer with the token is passed on and marks the beat as direct.
    peer.send (link.boundPort(), beatDatagram (token));
    ASSERT_TRUE (eventually ([&] { return link.beats() == 1; }, 2000));
    EXPECT_TRUE (link.beatDirect.load());
}

TEST (UdpLinkThreads, ANewStartForgetsThePeerAndADifferentTokenResetsIt)
{
    UdpPeer relay;
    UdpPeer peer;
    peer.answerProbes = true;
    RecordingLink link;
    link.start ("127.0.0.1", relay.port(), ticket);
    link.tryDirect (token, { { "127.0.0.1", peer.port() } });
    ASSERT_TRUE (eventually ([&] { return link.directAlive (now()); }, 2000));

    link.tryDirect (juce::MemoryBlock ("OTHER-TK", 8), {});
    EXPECT_FALSE (link.directAlive (now()));
    EXPECT_EQ (link.peerRtt.load(), 0.0);

    link.tryDirect (token, { { "127.0.0.1", peer.port() } });
    ASSERT_TRUE (eventually ([&] { return link.directAlive (now()); }, 2000));
    const auto firstPort = link.boundPort();
    const auto probedBefore = peer.received();
    link.start ("127.0.0.1", relay.port(), ticket);
    EXPECT_FALSE (link.directAlive (now()));
    EXPECT_TRUE (link.running.load());
    EXPECT_GT (link.boundPort(), 0);

    // The new socket says hello to the relay but never probes the old peer:
    // whatever probes reach it after the restart are the old socket's last.
    ASSERT_EQ (relay.waitFor ((int) yb::udp::Type::Hello, 1, 2000, relay.received()).size(), 1u);
    juce::Thread::sleep (600); // more than two probe intervals of an alive path
    for (const auto& probe : peer.waitFor ((int) yb::udp::Type::Probe, 1, 0, probedBefore))
        EXPECT_EQ (probe.port, firstPort) << "a probe from the new socket";

    // Nor does the peer's token open the new socket: its beat is dropped.
    peer.send (link.boundPort(), beatDatagram (token));
    juce::Thread::sleep (50);
    EXPECT_EQ (link.beats(), 0);
    EXPECT_FALSE (link.beatDirect.load());

    link.stop();
    EXPECT_FALSE (link.running.load());
    EXPECT_EQ (link.boundPort(), 0);
}
