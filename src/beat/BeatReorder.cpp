#include "beat/BeatReorder.h"

namespace yb
{
namespace
{
// A sender this far ahead of what was delivered has moved on; waiting for the
// fragments in between would only stall the beat.
constexpr int32_t jumpLimit = 0x201;

// A receiver without state begins at the sender's suggested start only when it
// is this close behind the first fragment seen.
constexpr uint32_t startReach = 65;

uint32_t key (int32_t seq) { return (uint32_t) seq; }
} // namespace

bool BeatReorder::add (const udp::Fragment& fragment, double nowMs, std::vector<juce::MemoryBlock>& delivered)
{
    if (started && fragment.stream == stream)
    {
        if (difference (fragment.seq, nextSeq) >= jumpLimit)
        {
            ++gaps;
            started = false;
            startOver (fragment);
        }
    }
    else
    {
        startOver (fragment);
    }

    if (difference (fragment.seq, nextSeq) < 0 || waiting.count (key (fragment.seq)) != 0)
    {
        ++rejected;
        return false;
    }

    waiting.emplace (key (fragment.seq),
                     Waiting { fragment.index, fragment.count,
                               juce::MemoryBlock (fragment.payload, (size_t) fragment.payloadSize) });
    holes.erase (key (fragment.seq));

    // Every number between nextSeq and highestSeq is already waiting or a hole,
    // so only the stretch past the previous highest can hold new holes.
    const auto previousHighest = highestSeq;

    if (difference (fragment.seq, highestSeq) >= 0)
        highestSeq = fragment.seq;

    noteHoles (difference (previousHighest, nextSeq) > 0 ? previousHighest : nextSeq, nowMs);
    drain (delivered);
    return true;
}

std::vector<int32_t> BeatReorder::missing (double nowMs, double askIntervalMs, double giveUpMs,
                                           std::vector<juce::MemoryBlock>& delivered)
{
    while (! holes.empty() && holes.begin()->first == key (nextSeq)
           && nowMs - holes.begin()->second.noticedMs > giveUpMs)
    {
        holes.erase (holes.begin());
        advance();
        ++gaps;
        skipping = true;
        drain (delivered);
    }

    std::vector<int32_t> due;

    for (auto& [seq, hole] : holes)
    {
        if ((int) due.size() >= udp::askLimit)
            break;

        if (nowMs - hole.askedMs >= askIntervalMs)
        {
            hole.askedMs = nowMs;
            due.push_back ((int32_t) seq);
        }
    }

    return due;
}

void BeatReorder::reset()
{
    waiting.clear();
    holes.clear();
    message.reset();
    started = false;
    skipping = true;
}

void BeatReorder::startOver (const udp::Fragment& fragment)
{
    waiting.clear();
    holes.clear();
    message.reset();
    started = true;
    skipping = true;
    stream = fragment.stream;

    const auto behind = (uint32_t) fragment.seq - (uint32_t) fragment.startSeq;
    nextSeq = highestSeq = behind < startReach ? fragment.startSeq : fragment.seq;
}

void BeatReorder::noteHoles (int32_t from, double nowMs)
{
    for (auto seq = from; difference (highestSeq, seq) > 0; seq = (int32_t) ((uint32_t) seq + 1))
    {
        if (waiting.count (key (seq)) != 0)
            continue;

        const auto at = holes.lower_bound (key (seq));

        if (at != holes.end() && at->first == key (seq))
            continue;

        holes.emplace_hint (at, key (seq), Hole { nowMs, -1.0e12 });
        ++holesFound;
    }
}

void BeatReorder::drain (std::vector<juce::MemoryBlock>& delivered)
{
    for (auto next = waiting.find (key (nextSeq)); next != waiting.end(); next = waiting.find (key (nextSeq)))
    {
        assemble (next->second, delivered);
        waiting.erase (next);
        holes.erase (key (nextSeq));
        advance();
    }
}

void BeatReorder::assemble (Waiting& fragment, std::vector<juce::MemoryBlock>& delivered)
{
    if (fragment.index == 0)
    {
        message.reset();
        collected = 0;
        expectedCount = fragment.count;
        skipping = false;
    }

    if (skipping || fragment.index != collected || fragment.count != expectedCount)
    {
        skipping = true;
        return;
    }

    message.append (fragment.payload.getData(), fragment.payload.getSize());

    if (++collected == expectedCount)
    {
        delivered.push_back (std::move (message));
        message.reset();
        skipping = true;
    }
}

void BeatReorder::advance()
{
    nextSeq = (int32_t) ((uint32_t) nextSeq + 1);
}
} // namespace yb
