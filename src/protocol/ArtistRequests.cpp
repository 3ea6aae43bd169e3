/*
 * Builds the artist's requests as byte blocks: each function writes a tag, then its fields in a
 * fixed order, and returns the bytes, keeping no state between calls.
 */
#include "protocol/ArtistRequests.h"

#include "protocol/MessageTags.h"

namespace yb
{
juce::MemoryBlock serializeFreshBeatRequest()
{
    juce::MemoryOutputStream out;
    out.writeInt (tags::beatRequest);
    out.writeBool (true);
    return out.getMemoryBlock();
}

juce::MemoryBlock serializeQualityRequest (bool better)
{
    juce::MemoryOutputStream out;
    out.writeInt (tags::beatQuality);
    out.writeBool (better);
    return out.getMemoryBlock();
}

juce::MemoryBlock serializeTransportRequest (bool play, bool continuePlaying, double position)
{
    juce::MemoryOutputStream out;
    out.writeInt (tags::transportRequest);
    out.writeBool (play);
    out.writeBool (continuePlaying);
    // Written even when continuePlaying is set, so the message is always 4 + 1 + 1 + 8 = 14 bytes.
    out.writeDouble (position);
    return out.getMemoryBlock();
}

juce::MemoryBlock serializeTrackMute (const TrackInfo& track, bool muted)
{
    juce::MemoryOutputStream out;
    out.writeInt (tags::trackMute);
    out.writeInt (track.index);
    out.writeString (track.name);
    out.writeBool (muted);
    return out.getMemoryBlock();
}
} // namespace yb
