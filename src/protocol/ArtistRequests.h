#pragma once
// The artist's small requests to the producer about the beat and the
// producer's tracks: a fresh beat (RSBR), a lower or higher beat quality
// (RSBQ), starting and stopping playback (RSTR) and a track's mute (RSTM).
// Any thread: pure functions of their arguments.

#include "protocol/TrackState.h"

namespace yb
{
// RSBR: asks the producer to start the beat again from a clean start.
juce::MemoryBlock serializeFreshBeatRequest();

// RSBQ: asks for a higher beat quality when better, else for a lower one.
juce::MemoryBlock serializeQualityRequest (bool better);

// RSTR: asks the producer's host to play (or stop); when continuing, from
// where it stopped, else from position (quarter notes). A stop with continue
// set asks the host to move to position without playing.
juce::MemoryBlock serializeTransportRequest (bool play, bool continuePlaying, double position);

// RSTM: the track's index and name, and whether it should be muted.
juce::MemoryBlock serializeTrackMute (const TrackInfo& track, bool muted);
} // namespace yb
