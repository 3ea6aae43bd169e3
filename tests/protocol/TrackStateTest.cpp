/*
 * Sends a track state through yb::serialize and yb::deserializeTrackState, then gives the reader
 * input that it must correct or refuse. twoTracks is a good state for tests to damage by field or
 * by length; stateWithTrack builds the bytes by hand, so its field order must follow the reader's
 * layout exactly. Levels and colours out of range and long names are corrected, while bad counts,
 * indices, sizes and non-finite numbers make the reader return nothing.
 */
#include <gtest/gtest.h>

#include "protocol/MessageTags.h"
#include "protocol/TrackState.h"

namespace
{
yb::TrackState twoTracks()
{
    yb::TrackState state;
    state.hostReady = true;
    state.mutingAllowed = false;
    state.hostPlaying = true;
    state.hostPpq = 33.5;
    // The two flags are opposite in the two tracks, so a reader that swapped them would fail. 0.25
    // and 33.5 have exact binary forms, which lets the test compare with EXPECT_EQ.
    state.tracks = { { 0, "Drums", 0x112233, false, true, 0.25f }, { 5, "Keys", 0xabcdef, true, false, 1.0f } };
    return state;
}

juce::MemoryBlock withExtraByte (juce::MemoryBlock block)
{
    const char zero = 0;
    block.append (&zero, 1);
    return block;
}

// One track written field by field, so a test can put in what our writer would not.
void writeTrack (juce::MemoryOutputStream& out, int32_t index, const juce::String& name, int32_t colour, float level)
{
    out.writeInt (index);
    out.writeString (name);
    out.writeInt (colour);
    out.writeBool (false);
    out.writeBool (false);
    out.writeFloat (level);
}

juce::MemoryBlock stateWithTrack (int32_t index, const juce::String& name, int32_t colour, float level, int32_t count = 1)
{
    juce::MemoryOutputStream out;
    out.writeInt (yb::tags::trackState);
    out.writeBool (true);
    out.writeBool (true);
    out.writeBool (false);
    out.writeDouble (4.0);
    // The count is written as given, but exactly one track follows, so a count of 2 or -1
    // contradicts the bytes.
    out.writeInt (count);
    writeTrack (out, index, name, colour, level);
    return out.getMemoryBlock();
}
} // namespace

TEST (TrackStateMessage, ReadsWhatWasWritten)
{
    const auto read = yb::deserializeTrackState (yb::serialize (twoTracks()));
    ASSERT_TRUE (read);
    EXPECT_TRUE (read->hostReady);
    EXPECT_FALSE (read->mutingAllowed);
    EXPECT_TRUE (read->hostPlaying);
    EXPECT_EQ (read->hostPpq, 33.5);
    ASSERT_EQ (read->tracks.size(), 2u);
    EXPECT_EQ (read->tracks[1].index, 5);
    EXPECT_EQ (read->tracks[1].name, "Keys");
    EXPECT_EQ (read->tracks[1].colour, 0xabcdef);
    EXPECT_TRUE (read->tracks[1].muted);
    EXPECT_TRUE (read->tracks[0].extra);
    EXPECT_EQ (read->tracks[0].level, 0.25f);

    const auto empty = yb::serialize (yb::TrackState {});
    // Four bytes of tag, three bools, an eight-byte double and a four-byte count: 4 + 3 + 8 + 4 =
    // 19, the smallest whole message.
    EXPECT_EQ (empty.getSize(), 19u);
    EXPECT_TRUE (yb::deserializeTrackState (empty));
}

TEST (TrackStateMessage, CleansTrackFields)
{
    const auto loud = yb::deserializeTrackState (stateWithTrack (2, "Vox", (int32_t) 0xff123456, 1.5f));
    ASSERT_TRUE (loud);
    EXPECT_EQ (loud->tracks[0].level, 1.0f);
    // The top byte goes: 0xff123456 becomes 0x123456.
    EXPECT_EQ (loud->tracks[0].colour, 0x123456);

    EXPECT_EQ (yb::deserializeTrackState (stateWithTrack (2, "Vox", 0, -0.5f))->tracks[0].level, 0.0f);

    const auto longName = yb::deserializeTrackState (stateWithTrack (2, juce::String::repeatedString ("n", 300), 0, 0.5f));
    ASSERT_TRUE (longName);
    EXPECT_EQ (longName->tracks[0].name.length(), 200);
}

TEST (TrackStateMessage, RefusesBrokenStates)
{
    yb::TrackState many;
    many.tracks.resize (129);
    // 128 tracks are the most accepted. Both states hold default-made tracks, so only the count
    // differs.
    auto most = many;
    most.tracks.resize (128);
    EXPECT_TRUE (yb::deserializeTrackState (yb::serialize (most)));
    EXPECT_FALSE (yb::deserializeTrackState (yb::serialize (many)));

    EXPECT_FALSE (yb::deserializeTrackState (withExtraByte (yb::serialize (twoTracks()))));
    EXPECT_FALSE (yb::deserializeTrackState (stateWithTrack (-1, "x", 0, 0.5f)));
    EXPECT_FALSE (yb::deserializeTrackState (stateWithTrack (1, "x", 0, std::numeric_limits<float>::quiet_NaN())));
    EXPECT_FALSE (yb::deserializeTrackState (stateWithTrack (1, "x", 0, std::numeric_limits<float>::infinity())));
    EXPECT_FALSE (yb::deserializeTrackState (stateWithTrack (1, "x", 0, 0.5f, 2)));  // says two, holds one
    EXPECT_FALSE (yb::deserializeTrackState (stateWithTrack (1, "x", 0, 0.5f, -1))); // a huge count taken as unsigned

    // NaN fails every ordered comparison, so a range check that only rejects too low and too high
    // would let it through.
    for (double ppq : { -1.0, 1000000.5, std::numeric_limits<double>::quiet_NaN() })
    {
        auto state = twoTracks();
        state.hostPpq = ppq;
        EXPECT_FALSE (yb::deserializeTrackState (yb::serialize (state))) << ppq;
    }

    // A name without its 0 byte runs into the rest of the track, which is then short.
    auto cut = stateWithTrack (1, "x", 0, 0.5f);
    cut.setSize (cut.getSize() - 1);
    EXPECT_FALSE (yb::deserializeTrackState (cut));

    auto tooBig = yb::serialize (twoTracks());
    // 65537 is 64 KiB plus one; true fills the added bytes with zeros, so the input is the same on
    // each run.
    tooBig.setSize (65537, true);
    EXPECT_FALSE (yb::deserializeTrackState (tooBig));

    auto tooSmall = yb::serialize (yb::TrackState {});
    tooSmall.setSize (18);
    EXPECT_FALSE (yb::deserializeTrackState (tooSmall));
}
