#pragma once
// The beat over UDP: takes the producer's beat fragments from the link, puts
// them in order, asks again for the missing ones and hands on whole messages.
// Threads: the link thread delivers (datagram, tick, and the callbacks it
// calls); resetStream, and restarted through start, on the message thread;
// the counters may be read from any thread.

#include "beat/BeatReorder.h"
#include "beat/UdpLink.h"

#include <functional>

namespace yb
{
class BeatUdpReceiver : public UdpLink
{
public:
    BeatUdpReceiver() = default;
    ~BeatUdpReceiver() override;

    // Message thread: forgets the stream being followed, so that a return to
    // UDP starts clean. Takes reorderLock, so a caller may hold beatLock.
    void resetStream();

    // How long to wait before asking again for the same fragment.
    static double askIntervalFor (double roundTripMs);

    static constexpr double giveUpMs = 3000.0;

    // Set on the message thread before the first start / called on the link
    // thread, outside reorderLock, so a handler may take the controller's
    // beatLock (which the message thread holds around resetStream).
    std::function<void (const juce::MemoryBlock&)> onBeat;  // each whole message, in order
    std::function<void()> onRestart;  // the stream had to skip: the decoder's state no longer fits

    // Written on the link thread / read anywhere.
    std::atomic<int> udpReceived { 0 };
    std::atomic<int> udpAskedAgain { 0 };
    std::atomic<int> udpGaps { 0 };
    std::atomic<int> udpDuplicates { 0 };
    std::atomic<int> udpLost { 0 };

protected:
    // Message thread, inside start while no link thread runs: resetStream.
    // Calls no callback, so it never reaches beatLock.
    void restarted() override;
    void datagram (udp::Type type, const uint8_t* data, int size) override;  // link thread
    void tick (double nowMs) override;                                        // link thread
    bool tickDueSoon() override;                                              // link thread

private:
    // Link thread, outside reorderLock: calls onRestart, then onBeat.
    void handOn (bool restart, const std::vector<juce::MemoryBlock>& delivered);

    // Guards `reorder`: taken by the link thread (datagram, tick) and the
    // message thread (resetStream), alone or inside beatLock, never the
    // other way round.
    std::mutex reorderLock;
    BeatReorder reorder;  // under reorderLock
};
} // namespace yb
