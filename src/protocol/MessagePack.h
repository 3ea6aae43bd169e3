#pragma once
// Packing of session messages into one block (YBM1), for files and downloads:
// the magic, the number of messages, then each as an int32 length and its
// bytes. Any thread: pure functions.

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace yb
{
juce::MemoryBlock packMessages (const std::vector<juce::MemoryBlock>& messages);

// No value when the magic is wrong, the count is over 10 000 000, or a length
// is negative, runs past the block or is missing. Bytes after the last
// message are ignored.
std::optional<std::vector<juce::MemoryBlock>> unpackMessages (const juce::MemoryBlock& block);
} // namespace yb
