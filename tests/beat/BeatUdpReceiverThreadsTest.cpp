/*
 * Drives the UDP beat receiver over loopback sockets and checks how it orders, repairs, rejects
 * and forgets fragments. stream() cuts numbered messages into fragments, a test sends them
 * swapped, damaged or with one left out, and the receiver's callbacks collect whole messages and
 * count restarts. Reception runs alongside the test, so a test waits with eventually() or
 * waitFor() for an effect before it reads the counters. Ask-again datagrams travel the other way
 * and are read back from the relay by askedFor().
 */
#include <gtest/gtest.h>

#include "beat/BeatStream.h"
#include "beat/BeatUdpReceiver.h"
#include "beat/UdpPeer.h"

namespace
{
using yb::test::UdpPeer;
using yb::test::eventually;

const juce::MemoryBlock ticket ("TICKET-8", 8);

// A receiver behind a stand-in relay on 127.0.0.1, collecting what it hands on.
class BeatUdpReceiverThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Echoing and both callbacks must be in place before start(), because the wait at the end
        // of SetUp needs an answered hello and a callback may run as soon as the receiver does.
        relay.echoHellos = true;
        receiver.onBeat = [this] (const juce::MemoryBlock& message)
        {
            const std::lock_guard lock (collectedLock);
            collected.push_back (message);
        };
        receiver.onRestart = [this] { ++restarts; };
        receiver.start ("127.0.0.1", relay.port(), ticket);
        // A fatal failure here skips the test body, so no test sends to a receiver that has not
        // heard the relay.
        ASSERT_TRUE (eventually ([&] { return receiver.relayHeard > 0.0; }, 2000));
    }

    // The port is read afresh for each datagram, so sending still reaches the receiver after a
    // second start().
    void send (const yb::test::BeatFragment& fragment) { relay.send (receiver.boundPort(), fragment.datagram); }

    void send (const juce::MemoryBlock& datagram) { relay.send (receiver.boundPort(), datagram); }

    size_t messages() const
    {
        const std::lock_guard lock (collectedLock);
        return collected.size();
    }

    // Returns a copy, so a test can compare messages without holding the lock while more arrive.
    std::vector<juce::MemoryBlock> taken() const
    {
        const std::lock_guard lock (collectedLock);
        return collected;
    }

    // Sequence numbers asked for in ask-again datagrams from arrival index from on.
    std::vector<int32_t> askedFor (size_t from = 0)
    {
        std::vector<int32_t> seqs;

        for (const auto& ask : relay.waitFor ((int) yb::udp::Type::AskAgain, 1, 0, from))
        {
            const auto* bytes = static_cast<const uint8_t*> (ask.bytes.getData());
            EXPECT_EQ (ask.token(), ticket);
            // The count is two bytes, low byte first, at offset 17, and the sequence numbers
            // follow from offset 19 at 4 bytes each: one number makes 23 bytes, two make 27.
            const auto n = (int) (bytes[17] | (bytes[18] << 8));
            EXPECT_EQ (ask.bytes.getSize(), (size_t) (19 + 4 * n));

            for (int i = 0; i < n; ++i)
            {
                int32_t seq;
                // Offset 19 is not aligned for an int32_t, so the bytes are copied instead of read
                // through a cast pointer.
                std::memcpy (&seq, bytes + 19 + 4 * i, 4);
                seqs.push_back (seq);
            }
        }

        return seqs;
    }

    UdpPeer relay;
    yb::BeatUdpReceiver receiver;
    mutable std::mutex collectedLock;
    std::vector<juce::MemoryBlock> collected;
    std::atomic<int> restarts { 0 };
};

// Sizes cycle through 700, 1600, 2500 and 3400 bytes, which at 1000 bytes a fragment gives 1, 2, 3
// and 4 fragments. Eight messages thus make 20 fragments, numbered 100 to 119 without a break
// across messages. All carry 100 as the start, so a missing first fragment can be noticed too.
std::vector<yb::test::BeatFragment> stream (int messages, int32_t stream = 3)
{
    std::vector<yb::test::BeatFragment> fragments;
    int32_t seq = 100;

    for (int m = 0; m < messages; ++m)
        for (auto& f : yb::test::cutMessage (yb::test::beatMessage (m, 700 + 900 * (m % 4)), stream, seq, 100))
        {
            // cutMessage took seq before this loop began, so counting here only sets where the
            // next message starts.
            ++seq;
            fragments.push_back (std::move (f));
        }

    return fragments;
}
} // namespace

TEST_F (BeatUdpReceiverThreads, HandsOnReorderedMessagesInOrderWithoutCountingDuplicates)
{
    auto fragments = stream (8);

    // Swap neighbours pairwise: every second fragment arrives before its predecessor.
    for (size_t i = 0; i + 1 < fragments.size(); i += 2)
        std::swap (fragments[i], fragments[i + 1]);

    for (const auto& f : fragments)
        send (f);

    ASSERT_TRUE (eventually ([&] { return messages() == 8; }, 3000));
    const auto got = taken();
    for (int m = 0; m < 8; ++m)
        EXPECT_EQ (got[(size_t) m], yb::test::beatMessage (m, 700 + 900 * (m % 4)));

    EXPECT_EQ (receiver.udpReceived.load(), (int) fragments.size());
    EXPECT_EQ (receiver.udpDuplicates.load(), 0);
    EXPECT_EQ (receiver.udpGaps.load(), 0);
    EXPECT_EQ (restarts.load(), 0);

    // After the swap, index 3 holds sequence number 102, whose message has already been handed on.
    send (fragments[3]);
    ASSERT_TRUE (eventually ([&] { return receiver.udpDuplicates == 1; }, 2000));
    EXPECT_EQ (messages(), 8u);
}

TEST_F (BeatUdpReceiverThreads, AsksAgainForAMissingFragmentAndTakesTheResend)
{
    const auto fragments = stream (3);
    // Three messages make six fragments, so index 3 is left out: number 103, the first of the last
    // message's three. The two messages before it can complete, the last cannot.
    const auto lost = fragments.size() / 2;

    for (size_t i = 0; i < fragments.size(); ++i)
        if (i != lost)
            send (fragments[i]);

    const auto asks = relay.waitFor ((int) yb::udp::Type::AskAgain, 1, 2000);
    ASSERT_EQ (asks.size(), 1u);
    EXPECT_EQ (askedFor(), std::vector<int32_t> { fragments[lost].seq });
    EXPECT_LT (messages(), 3u);

    send (fragments[lost]);
    ASSERT_TRUE (eventually ([&] { return messages() == 3; }, 2000));
    // The fragment counts as lost once, however often it was asked for, and the resend keeps it
    // from becoming a gap.
    EXPECT_EQ (receiver.udpLost.load(), 1);
    EXPECT_GE (receiver.udpAskedAgain.load(), 1);
    EXPECT_EQ (receiver.udpGaps.load(), 0);
    EXPECT_EQ (restarts.load(), 0);
}

TEST_F (BeatUdpReceiverThreads, GivesUpAfterThreeSecondsCountsTheGapAndAsksForAFreshBeat)
{
    const auto fragments = stream (4);
    const auto started = juce::Time::getMillisecondCounterHiRes();

    for (size_t i = 1; i < fragments.size(); ++i) // the first message's first fragment never comes
        send (fragments[i]);

    ASSERT_TRUE (eventually ([&] { return restarts == 1; }, 5000));
    const auto waited = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_GE (waited, 3000.0);
    EXPECT_LT (waited, 4000.0);
    EXPECT_EQ (receiver.udpGaps.load(), 1);
    // The three later messages arrived whole but were held behind the missing one, and come out
    // once it is given up.
    ASSERT_TRUE (eventually ([&] { return messages() == 3; }, 1000));
    EXPECT_EQ (taken()[0], yb::test::beatMessage (1, 1600));

    // Asked for again about every 25 ms (a loopback round trip) until given up.
    const auto asked = askedFor();
    // Three seconds at 25 ms would be about 120 requests; the low bound leaves room for a slow
    // machine.
    EXPECT_GT (asked.size(), 40u);
    EXPECT_TRUE (std::all_of (asked.begin(), asked.end(), [&] (int32_t s) { return s == fragments[0].seq; }));
    EXPECT_EQ (receiver.udpAskedAgain.load(), (int) asked.size());
}

TEST_F (BeatUdpReceiverThreads, DropsMalformedDatagramsWithoutCountingThem)
{
    const auto good = stream (1);
    auto badCount = good[0].datagram;
    // Each damaged copy differs from the good datagram in one field only, so nothing else can be
    // the reason it is dropped.
    badCount[27] = badCount[28] = 0;
    auto badMagic = good[0].datagram;
    badMagic[0] = 'X';
    auto notBeat = good[0].datagram;
    notBeat[4] = (char) yb::udp::Type::AskAgain;

    for (const auto& d : { badCount, badMagic, notBeat, juce::MemoryBlock (good[0].datagram.getData(), 28),
                           juce::MemoryBlock (1230, true), juce::MemoryBlock (3000, true), juce::MemoryBlock() })
        send (d);

    // The good fragment goes last, so the counters are read after the bad datagrams were sent
    // ahead of it.
    for (const auto& f : good)
        send (f);

    ASSERT_TRUE (eventually ([&] { return messages() == 1; }, 2000));
    EXPECT_EQ (receiver.udpReceived.load(), (int) good.size());
    EXPECT_EQ (receiver.udpDuplicates.load(), 0);
    EXPECT_EQ (receiver.udpLost.load(), 0);
}

TEST_F (BeatUdpReceiverThreads, ARestartOrAResetForgetsTheStream)
{
    const auto fragments = stream (2);
    send (fragments[1]); // the first message stays incomplete
    ASSERT_TRUE (eventually ([&] { return receiver.udpReceived == 1; }, 2000));

    receiver.resetStream();
    // This sends number 101 a second time; had the reset kept it as seen, it would count as a
    // duplicate.
    for (const auto& f : fragments)
        send (f);
    ASSERT_TRUE (eventually ([&] { return messages() == 2; }, 2000));
    EXPECT_EQ (receiver.udpDuplicates.load(), 0) << "after the reset nothing is remembered as seen";

    receiver.start ("127.0.0.1", relay.port(), ticket);
    ASSERT_TRUE (eventually ([&] { return receiver.relayHeard > 0.0; }, 2000));
    for (const auto& f : fragments)
        send (f);
    // The same two messages are handed on again after the restart, which makes four in all.
    ASSERT_TRUE (eventually ([&] { return messages() == 4; }, 2000));
    EXPECT_EQ (restarts.load(), 0);
}
