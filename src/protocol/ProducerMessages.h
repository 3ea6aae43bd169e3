#pragma once
// The producer's small fixed-size messages: the welcome, the one-flag
// messages, the take acknowledgement and the end of the beat, and the look at
// a beat piece that tells whether the decoder can start from it. Any thread:
// pure functions of their arguments.
//
// Each reader takes one whole message and checks its exact size, so a message
// with a byte too many or too few is not read as a shorter one; none throws.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace yb
{
// The key a take's end message is queued under in an acknowledgement; every
// other key is a sample position, so never negative.
inline constexpr int64_t endOfTakeKey = -1;

// RSAK: the take and the key its message was queued under.
struct TakeAck
{
    int32_t take = 0; // above 0
    int64_t key = 0;  // endOfTakeKey or above
};

// A one-flag message with this tag: exactly the tag and one byte, any non-zero
// byte being true. RSFT, RSNT, RSRC and RSPS take this shape.
std::optional<bool> readFlag (const juce::MemoryBlock& block, int32_t tag);

// RSWK with nothing after the tag.
bool isWelcome (const juce::MemoryBlock& block);

// RSAK: the tag, an int32 take and an int64 key, 16 bytes in all.
std::optional<TakeAck> readTakeAck (const juce::MemoryBlock& block);

// RSP2, RSPF or RSPO: a tag the beat decoder takes.
bool isBeatPiece (int32_t tag);

// A beat piece the decoder can start from with nothing before it: any raw or
// FLAC piece, or the Opus piece that opens a stream. Nothing else, so false
// for a block that is no beat piece at all.
bool startsBeat (const juce::MemoryBlock& block);

// RSBE: the tag and one byte (the producer's playback stopped).
bool isBeatEnd (const juce::MemoryBlock& block);
} // namespace yb
