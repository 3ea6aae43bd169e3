#include "beat/BeatReorder.h"

#include "protocol/MessageLimits.h"

#include <algorithm>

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
    // Only the hole at nextSeq blocks delivery. It is looked up rather than
    // taken as the lowest key: once the numbers wrap past 0xffffffff, holes
    // just after 0 sort before it, and a blocking hole behind them would
    // never be given up.
    for (auto blocking = holes.find (key (nextSeq));
         blocking != holes.end() && nowMs - blocking->second.noticedMs > giveUpMs;
         blocking = holes.find (key (nextSeq)))
    {
        holes.erase (blocking);
        advance();
        ++gaps;
        skipping = true;
        drain (delivered);
    }

    std::vector<int32_t> due;

    // In sequence order from nextSeq, across the wrap, so the holes that
    // block delivery soonest are asked for first. All holes lie between
    // nextSeq and highestSeq, less than jumpLimit apart.
    const auto askFor = [&] (auto from, auto to)
    {
        for (auto at = from; at != to && (int) due.size() < udp::askLimit; ++at)
        {
            if (nowMs - at->second.askedMs >= askIntervalMs)
            {
                at->second.askedMs = nowMs;
                due.push_back ((int32_t) at->first);
            }
        }
    };

    const auto wrap = holes.lower_bound (key (nextSeq));
    askFor (wrap, holes.end());
    askFor (holes.begin(), wrap);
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
        assembled = 0;
        collected = 0;
        expectedCount = fragment.count;
        skipping = false;
    }

    const auto filled = assembled + fragment.payload.getSize();

    // A message larger than the WebSocket accepts is dropped before it grows
    // any further.
    if (skipping || fragment.index != collected || fragment.count != expectedCount || filled > messageSizeLimit)
    {
        skipping = true;
        message.reset();
        return;
    }

    // Doubling, so that thousands of fragments are not thousands of ever
    // larger copies.
    if (filled > message.getSize())
        message.setSize (std::min (std::max (filled, 2 * message.getSize()), messageSizeLimit));

    message.copyFrom (fragment.payload.getData(), (int) assembled, fragment.payload.getSize());
    assembled = filled;

    if (++collected == expectedCount)
    {
        message.setSize (assembled);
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
