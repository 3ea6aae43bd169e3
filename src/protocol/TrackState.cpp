/*
 * Packs the host state and its track list into one block and unpacks it again. The fixed head ends
 * with a track count, and that many variable-length entries follow. Reading is all or nothing: one
 * bad entry, a wrong count or a byte left over refuses the whole block.
 */
#include "protocol/TrackState.h"

#include "protocol/ByteReader.h"
#include "protocol/MessageTags.h"

#include <cmath>

namespace yb
{
namespace
{
constexpr size_t smallestBlock = 19;   // tag, three flags, hostPpq, count
constexpr size_t largestBlock = 65536;
// 4 + 1 + 4 + 1 + 1 + 4 bytes, the second being the zero that ends an empty name.
constexpr size_t smallestTrack = 15;   // index, empty name, colour, two flags, level
constexpr size_t trackTail = 10;       // colour, two flags, level

std::optional<TrackInfo> readTrack (ByteReader& in)
{
    if (in.remaining() < smallestTrack)
        return std::nullopt;

    TrackInfo track;
    track.index = in.readInt32();
    track.name = in.readString().substring (0, TrackState::maxTrackNameLength);

    // The name may have used up bytes the first check counted: in a 15-byte entry a five-letter
    // name takes 6, leaving 5 of the 10 needed here.
    if (in.remaining() < trackTail)
        return std::nullopt;

    // Drops the top byte, so 0xFF112233 becomes 0x112233.
    track.colour = in.readInt32() & 0xffffff;
    track.muted = in.readBool();
    track.extra = in.readBool();
    track.level = in.readFloat();

    if (track.index < 0 || ! std::isfinite (track.level))
        return std::nullopt;

    // A finite level out of range is pulled in, 1.5 becoming 1; a NaN would pass through jlimit
    // unchanged, hence the test above.
    track.level = juce::jlimit (0.0f, 1.0f, track.level);
    return track;
}
} // namespace

juce::MemoryBlock serialize (const TrackState& state)
{
    juce::MemoryOutputStream out;
    out.writeInt (tags::trackState);
    out.writeBool (state.hostReady);
    out.writeBool (state.mutingAllowed);
    out.writeBool (state.hostPlaying);
    out.writeDouble (state.hostPpq);
    out.writeInt ((int) state.tracks.size());

    for (const auto& track : state.tracks)
    {
        out.writeInt (track.index);
        out.writeString (track.name);
        out.writeInt (track.colour);
        out.writeBool (track.muted);
        out.writeBool (track.extra);
        out.writeFloat (track.level);
    }

    return out.getMemoryBlock();
}

std::optional<TrackState> deserializeTrackState (const juce::MemoryBlock& block)
{
    if (block.getSize() < smallestBlock || block.getSize() > largestBlock)
        return std::nullopt;

    ByteReader in (block);
    if (in.readInt32() != tags::trackState)
        return std::nullopt;

    TrackState state;
    state.hostReady = in.readBool();
    state.mutingAllowed = in.readBool();
    state.hostPlaying = in.readBool();
    state.hostPpq = in.readDouble();
    // Read as unsigned, a count of -1 becomes 4294967295 and fails the limit below, before reserve
    // can ask for memory.
    const auto count = (uint32_t) in.readInt32();

    if (count > (uint32_t) TrackState::maxTracks || ! std::isfinite (state.hostPpq)
        || state.hostPpq < 0.0 || state.hostPpq > 1000000.0)
        return std::nullopt;

    state.tracks.reserve (count);

    for (uint32_t i = 0; i < count; ++i)
    {
        auto track = readTrack (in);
        if (! track)
            return std::nullopt;

        state.tracks.push_back (std::move (*track));
    }

    if (in.remaining() != 0)
        return std::nullopt;

    return state;
}
} // namespace yb
