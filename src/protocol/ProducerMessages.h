#pragma once
// The producer's small fixed-size messages. Any thread: pure readers.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace yb
{
std::optional<bool> readFlag (const juce::MemoryBlock& block, int32_t tag);
bool isWelcome (const juce::MemoryBlock& block);

inline constexpr int64_t endOfTakeKey = -1;

struct TakeAck
{
    int32_t take = 0;
    int64_t key = 0;
};

std::optional<TakeAck> readTakeAck (const juce::MemoryBlock& block);
bool isBeatPiece (int32_t tag);
bool startsBeat (const juce::MemoryBlock& block);
bool isBeatEnd (const juce::MemoryBlock& block);
} // namespace yb
