#pragma once
// The beat over UDP: takes the producer's beat fragments from the link, puts
// them in order, asks again for the missing ones and hands on whole messages.
// The callbacks are set before the first start and run on the link thread;
// resetStream: message thread; the counters may be read from any thread.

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

    // Forgets the stream being followed, so that a return to UDP starts clean.
    void resetStream();

    // How long to wait before asking again for the same fragment.
    static double askIntervalFor (double roundTripMs);

    static constexpr double giveUpMs = 3000.0;

    std::function<void (const juce::MemoryBlock&)> onBeat;
    std::function<void()> onRestart;

    std::atomic<int> udpReceived { 0 };
    std::atomic<int> udpAskedAgain { 0 };
    std::atomic<int> udpGaps { 0 };
    std::atomic<int> udpDuplicates { 0 };
    std::atomic<int> udpLost { 0 };

protected:
    void restarted() override;
    void datagram (udp::Type type, const uint8_t* data, int size) override;
    void tick (double nowMs) override;

private:
    void handOn (bool restart, const std::vector<juce::MemoryBlock>& delivered);

    std::mutex reorderLock;
    BeatReorder reorder;
};
} // namespace yb
