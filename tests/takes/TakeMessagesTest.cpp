/*
 * Builds outgoing take messages from known values and checks their bytes: size, leading tag,
 * integer fields and, for pieces, what comes out after decoding. Integer fields are read back
 * through ints(), while the pieces made by takePiece() go down the FLAC or the float route, with
 * nine channels forcing the fallback from the first to the second.
 */
#include <gtest/gtest.h>

#include "protocol/MessageTags.h"
#include "protocol/PieceMessages.h"
#include "protocol/SessionMessages.h"
#include "takes/TakeMessages.h"

namespace
{
yb::Piece takePiece (int channels)
{
    yb::Piece piece;
    piece.take = 7;
    piece.startSample = 96000;
    piece.ppq = 4.0;
    piece.bar = 1;
    piece.audio.setSize (channels, 480);
    // Each value is a multiple of 1/128 between -100/128 and 99/128, so a float holds it exactly
    // and samples can be compared with ==.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < 480; ++i)
            piece.audio.setSample (c, i, (float) ((i * 31 + c) % 200 - 100) / 128.0f);
    return piece;
}

std::vector<int32_t> ints (const juce::MemoryBlock& block, size_t from, size_t count)
{
    // Passing false makes the stream read the block in place, so the block has to outlive it.
    // readInt() takes four bytes, least significant first.
    juce::MemoryInputStream in (block, false);
    in.setPosition ((juce::int64) from);
    std::vector<int32_t> out;
    for (size_t i = 0; i < count; ++i)
        out.push_back (in.readInt());
    return out;
}
} // namespace

TEST (TakeMessages, EndOfTakeCarriesTakeAndPieceCount)
{
    const auto message = yb::takeEndMessage (12, 31);
    ASSERT_EQ (message.getSize(), 12u);
    EXPECT_EQ (ints (message, 0, 3), (std::vector<int32_t> { yb::tags::takeEnd, 12, 31 }));
    // The tag travels least significant byte first.
    EXPECT_EQ (std::string (static_cast<const char*> (message.getData()), 4), "ETSR");
}

TEST (TakeMessages, NumberedWrapperCarriesTheWholeInnerMessage)
{
    const auto inner = yb::takeEndMessage (3, 9);
    // A negative number shows that the sign survives the trip through the 32-bit field.
    const auto message = yb::numberedTakeMessage (-123456789, 9, inner);
    ASSERT_EQ (message.getSize(), 12u + inner.getSize());
    EXPECT_EQ (ints (message, 0, 3), (std::vector<int32_t> { yb::tags::numberedTake, -123456789, 9 }));
    EXPECT_EQ (juce::MemoryBlock (message.begin() + 12, inner.getSize()), inner);
}

TEST (TakeMessages, PieceGoesAsFlacOrFloat)
{
    const auto piece = takePiece (1);

    const auto flac = yb::takePieceMessage (piece, true);
    EXPECT_EQ (yb::tagOf (flac), yb::tags::flacPiece);
    const auto fromFlac = yb::deserializeFlac (flac);
    ASSERT_TRUE (fromFlac.has_value());
    EXPECT_EQ (fromFlac->startSample, 96000);
    EXPECT_EQ (fromFlac->take, 7);

    const auto plain = yb::takePieceMessage (piece, false);
    EXPECT_EQ (yb::tagOf (plain), yb::tags::piece);
    const auto fromPlain = yb::deserialize (plain);
    ASSERT_TRUE (fromPlain.has_value());
    for (int i = 0; i < 480; ++i)
        ASSERT_EQ (fromPlain->audio.getSample (0, i), piece.audio.getSample (0, i));
}

// FLAC holds at most eight channels: such a piece still goes, uncompressed,
// rather than as an empty message.
TEST (TakeMessages, PieceTheFlacEncoderRefusesGoesAsFloat)
{
    const auto piece = takePiece (9);
    // Confirms the precondition: the encoder answers nine channels with an empty block, so the
    // fallback is what gets tested below.
    ASSERT_EQ (yb::serializeFlac (piece).getSize(), 0u);
    const auto message = yb::takePieceMessage (piece, true);
    EXPECT_EQ (yb::tagOf (message), yb::tags::piece);
    // 60 bytes come before the audio, then 4 bytes per float sample: 60 + 9 * 480 * 4 = 17340.
    EXPECT_EQ (message.getSize(), 60u + 9u * 480u * 4u);
}
