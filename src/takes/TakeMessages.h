#pragma once
// The messages a take sends to the producer: each piece (FLAC or float), the
// end-of-take message and the numbered wrapper that carries either when the
// producer asked for numbered take messages. Any thread: pure functions.

#include "protocol/Piece.h"

#include <juce_core/juce_core.h>

namespace yb
{
// RSPF when flac is set, RSP2 otherwise. A piece the FLAC encoder cannot
// take goes as RSP2: the producer gets the audio rather than nothing.
juce::MemoryBlock takePieceMessage (const Piece& piece, bool flac);

// RSTE: the take number and how many pieces the take sent.
juce::MemoryBlock takeEndMessage (int32_t take, int32_t piecesSent);

// RSTP: the take's random id, the message's sequence number in the take, then
// the whole inner message (RSP2, RSPF or RSTE, tag included).
juce::MemoryBlock numberedTakeMessage (int32_t takeId, int32_t sequence, const juce::MemoryBlock& inner);
} // namespace yb
