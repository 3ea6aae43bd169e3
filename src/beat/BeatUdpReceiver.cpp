/*
 * Feeds beat fragments from the UDP link into the reorder buffer and passes on the messages that
 * become whole. Both an arriving datagram and the timed tick can complete messages, since giving
 * up a hole releases what waited behind it. Each works under reorderLock, gathers results in
 * locals, and calls the handlers only after unlocking. A rise in the buffer's gap count during the
 * call is what signals a restart.
 */
#include "beat/BeatUdpReceiver.h"

namespace yb
{
BeatUdpReceiver::~BeatUdpReceiver()
{
    // The link thread calls into this class; it must stop before this part goes.
    stop();
}

void BeatUdpReceiver::resetStream()
{
    const std::lock_guard lock (reorderLock);
    reorder.reset();
}

void BeatUdpReceiver::restarted()
{
    resetStream();
}

double BeatUdpReceiver::askIntervalFor (double roundTripMs)
{
    const auto third = roundTripMs / 3.0;
    // A third of the round trip less 5 ms, kept within 25 to 95 ms: 60 gives 25, 150 gives 45, 600
    // gives 95.
    return third < 30.0 ? 25.0 : std::min (third, 100.0) - 5.0;
}

void BeatUdpReceiver::datagram (udp::Type type, const uint8_t* data, int size)
{
    if (type != udp::Type::Beat)
        return;

    const auto fragment = udp::parseBeat (data, size);

    if (! fragment)
        return;

    std::vector<juce::MemoryBlock> delivered;
    bool restart = false;
    {
        const std::lock_guard lock (reorderLock);
        const auto gapsBefore = reorder.gaps;
        const auto holesBefore = reorder.holesFound;
        ++udpReceived;

        if (! reorder.add (*fragment, juce::Time::getMillisecondCounterHiRes(), delivered))
            ++udpDuplicates;

        // The buffer's counts survive its reset, so the difference is just what this call added.
        udpGaps += reorder.gaps - gapsBefore;
        udpLost += reorder.holesFound - holesBefore;
        restart = reorder.gaps != gapsBefore;
    }

    handOn (restart, delivered);
}

void BeatUdpReceiver::tick (double nowMs)
{
    const auto rtt = beatDirect && peerRtt > 0.0 ? peerRtt.load() : relayRtt.load();
    std::vector<juce::MemoryBlock> delivered;
    std::vector<int32_t> due;
    bool restart = false;
    int32_t stream = 0;
    {
        const std::lock_guard lock (reorderLock);
        const auto gapsBefore = reorder.gaps;
        due = reorder.missing (nowMs, askIntervalFor (rtt), giveUpMs, delivered);
        udpGaps += reorder.gaps - gapsBefore;
        restart = reorder.gaps != gapsBefore;
        stream = reorder.stream;
    }

    handOn (restart, delivered);

    if (due.empty())
        return;

    udpAskedAgain += (int) due.size();
    sendBestWay (udp::makeAskAgain (relayTicket(), stream, due));
}

// Holes are asked for again and given up on in time; a message waiting for
// its fragments is what makes them.
bool BeatUdpReceiver::tickDueSoon()
{
    const std::lock_guard lock (reorderLock);
    return ! reorder.holes.empty() || ! reorder.waiting.empty();
}

void BeatUdpReceiver::handOn (bool restart, const std::vector<juce::MemoryBlock>& delivered)
{
    // Goes first, once per batch however many gaps it had, so stale decoder state is dropped
    // before the new messages arrive.
    if (restart && onRestart)
        onRestart();

    if (onBeat)
        for (const auto& message : delivered)
            onBeat (message);
}
} // namespace yb
