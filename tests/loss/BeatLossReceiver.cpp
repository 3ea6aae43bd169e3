// The artist's end of the beat loss test: a BeatUdpReceiver that follows a
// relay for as long as beat messages keep coming, checks every message it
// hands on, and prints one JSON line with what it saw.
//
//     beat_loss_receiver HOST PORT TICKET_HEX MESSAGES [DIRECT_PORT TOKEN_HEX]
//
// With a direct port and token the receiver also tries the direct path to
// 127.0.0.1, as the relay's "udp_direct" would offer it.

#include "beat/BeatUdpReceiver.h"

#include <cstdio>
#include <limits>
#include <mutex>

namespace
{
// The relay fixture's message k: k as 4 little-endian bytes, then a pattern
// that depends on k, 300 to 4299 bytes in all. Negative numbers are the
// lead-in before the counted run, numbers from MESSAGES on the beat going on
// after it: checked, not counted.
bool isMessage (const juce::MemoryBlock& message, int& number)
{
    if (message.getSize() < 4)
        return false;

    const auto* bytes = static_cast<const uint8_t*> (message.getData());
    number = (int) (bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | ((uint32_t) bytes[3] << 24));

    // The relay's size, with Python's remainder, which is never negative.
    const auto remainder = ((int64_t) number * 997 % 4000 + 4000) % 4000;

    if (message.getSize() != (size_t) (300 + remainder))
        return false;

    for (size_t i = 4; i < message.getSize(); ++i)
        if (bytes[i] != (uint8_t) ((number * 131 + (int) i * 7) & 0xff))
            return false;

    return true;
}

struct Tally
{
    std::mutex lock;
    int delivered = 0;
    int corrupt = 0;
    int outOfOrder = 0;
    int last = std::numeric_limits<int>::min();
    std::vector<bool> seen;
    std::atomic<int> restarts { 0 };
    std::atomic<double> lastActivity { juce::Time::getMillisecondCounterHiRes() };

    void take (const juce::MemoryBlock& message)
    {
        const std::lock_guard guard (lock);
        int number = -1;

        if (! isMessage (message, number))
        {
            ++corrupt;
            return;
        }

        if (number <= last)
            ++outOfOrder;

        last = number;

        if (number < 0 || number >= (int) seen.size())
            return; // the lead-in, or the beat going on after the counted run

        lastActivity = juce::Time::getMillisecondCounterHiRes();
        seen[(size_t) number] = true;
        ++delivered;
    }

    int distinct()
    {
        const std::lock_guard guard (lock);
        return (int) std::count (seen.begin(), seen.end(), true);
    }
};
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 5 && argc != 7)
    {
        std::fprintf (stderr, "usage: beat_loss_receiver HOST PORT TICKET_HEX MESSAGES [DIRECT_PORT TOKEN_HEX]\n");
        return 2;
    }

    juce::MemoryBlock ticket;
    ticket.loadFromHexString (argv[3]);
    const auto expected = juce::String (argv[4]).getIntValue();

    Tally tally;
    tally.seen.assign ((size_t) expected, false);

    yb::BeatUdpReceiver receiver;
    receiver.onBeat = [&] (const juce::MemoryBlock& message) { tally.take (message); };
    receiver.onRestart = [&]
    {
        ++tally.restarts;
        tally.lastActivity = juce::Time::getMillisecondCounterHiRes();
    };
    receiver.start (argv[1], juce::String (argv[2]).getIntValue(), ticket);

    if (! receiver.running)
    {
        std::printf ("{\"error\": \"the link did not open\"}\n");
        return 1;
    }

    if (argc == 7)
    {
        juce::MemoryBlock token;
        token.loadFromHexString (argv[6]);
        receiver.tryDirect (token, { { "127.0.0.1", juce::String (argv[5]).getIntValue() } });
    }

    // Done when everything arrived, or when nothing happened for longer than
    // a give-up takes; never longer than two minutes.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto quietMs = yb::BeatUdpReceiver::giveUpMs + 2000.0;

    auto received = 0;

    while (tally.distinct() < expected)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (received == 0 && receiver.udpReceived > 0)
        {
            received = receiver.udpReceived;
            tally.lastActivity = now;
        }

        if (now - started > 120000.0 || (received > 0 && now - tally.lastActivity > quietMs))
            break;

        juce::Thread::sleep (20);
    }

    receiver.stop();

    const std::lock_guard guard (tally.lock);
    const auto distinct = (int) std::count (tally.seen.begin(), tally.seen.end(), true);
    std::printf ("{\"delivered\": %d, \"distinct\": %d, \"corrupt\": %d, \"outOfOrder\": %d, \"restarts\": %d, "
                 "\"udpReceived\": %d, \"udpLost\": %d, \"udpAskedAgain\": %d, \"udpGaps\": %d, "
                 "\"udpDuplicates\": %d, \"relayRtt\": %.2f, \"peerRtt\": %.2f, \"beatDirect\": %s}\n",
                 tally.delivered, distinct, tally.corrupt, tally.outOfOrder, tally.restarts.load(),
                 receiver.udpReceived.load(), receiver.udpLost.load(), receiver.udpAskedAgain.load(),
                 receiver.udpGaps.load(), receiver.udpDuplicates.load(), receiver.relayRtt.load(),
                 receiver.peerRtt.load(), receiver.beatDirect ? "true" : "false");
    return 0;
}
