#pragma once
// Puts beat fragments back in sequence, finds the missing ones, gives them up
// when they stay missing and reassembles whole messages. Not thread-safe: its
// owner serialises every call (BeatUdpReceiver's reorderLock).

#include "beat/UdpDatagram.h"

#include <map>

namespace yb
{
class BeatReorder
{
public:
    struct Waiting
    {
        int index = 0;
        int count = 0;
        juce::MemoryBlock payload;
    };

    struct Hole
    {
        double noticedMs = 0.0;
        double askedMs = -1.0e12;
    };

    // Takes one fragment; whole messages it completes are appended to
    // delivered. False when the fragment was refused as old or duplicate.
    bool add (const udp::Fragment& fragment, double nowMs, std::vector<juce::MemoryBlock>& delivered);

    // Gives up the holes that block delivery for longer than giveUpMs, then
    // returns the holes due to be asked for again (at most udp::askLimit).
    std::vector<int32_t> missing (double nowMs, double askIntervalMs, double giveUpMs,
                                  std::vector<juce::MemoryBlock>& delivered);

    // Forgets the stream: the next fragment starts over.
    void reset();

    // The 32-bit signed distance from b to a, wrapping as the sender's counter does.
    static int32_t difference (int32_t a, int32_t b) { return (int32_t) ((uint32_t) a - (uint32_t) b); }

    int stream = 0;
    int rejected = 0;
    int gaps = 0;
    int holesFound = 0;
    bool started = false;
    bool skipping = true;
    int32_t nextSeq = 0;
    int32_t highestSeq = 0;
    int collected = 0;
    int expectedCount = 0;
    std::map<uint32_t, Waiting> waiting;
    std::map<uint32_t, Hole> holes;
    juce::MemoryBlock message; // grows ahead of its content
    size_t assembled = 0;      // bytes of message filled so far

private:
    void startOver (const udp::Fragment& fragment);
    void noteHoles (int32_t from, double nowMs);
    void drain (std::vector<juce::MemoryBlock>& delivered);
    void assemble (Waiting& fragment, std::vector<juce::MemoryBlock>& delivered);
    void advance();
};
} // namespace yb
