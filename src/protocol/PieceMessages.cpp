/*
 * Turns pieces into messages and back, around one fixed 60-byte header. Both writers send it
 * through writeHeader and append the audio, as raw floats or as a FLAC stream. Both readers go
 * through readPieceHeader first, so the counts are bounded before any memory is sized by them,
 * then check the tag, and only then take the audio. Nothing is kept between calls.
 */
#include "protocol/PieceMessages.h"

#include "protocol/ByteReader.h"
#include "protocol/FlacCodec.h"
#include "protocol/MessageTags.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace yb
{
// Samples are copied as they lie in memory.
static_assert (std::endian::native == std::endian::little);

namespace
{
// The tag and the bar pass unchecked, so a caller must cope with any bar, negative ones included.
bool withinBounds (const PieceHeader& h)
{
    // Written so that a NaN fails every comparison and so every check.
    return h.take >= 0
           && std::abs (h.ppq) <= PieceHeader::maxPpq
           && h.startSample >= -PieceHeader::maxStartSample && h.startSample <= PieceHeader::maxStartSample
           && h.channels >= 1 && h.channels <= PieceHeader::maxChannels
           && h.samples >= 0 && h.samples <= PieceHeader::maxSamples
           && h.sampleRate >= 8000.0 && h.sampleRate <= 384000.0
           && h.bpm > 0.0 && h.bpm < 1000.0
           && h.numerator >= 1 && h.numerator <= 64
           && h.denominator >= 1 && h.denominator <= 64;
}

// The order and widths must match readPieceHeader field for field: 4 + 4 + 8 + 8 + 4 + 8 + 4 + 4 +
// 8 + 4 + 4 = 60 bytes, PieceHeader::size. Values are written as they are, so a piece outside
// withinBounds can still become a message, which the readers then refuse.
void writeHeader (juce::MemoryOutputStream& out, int32_t tag, const Piece& piece)
{
    out.writeInt (tag);
    out.writeInt (piece.take);
    out.writeInt64 (piece.startSample);
    out.writeDouble (piece.ppq);
    out.writeInt (piece.bar);
    out.writeDouble (piece.bpm);
    out.writeInt (piece.numerator);
    out.writeInt (piece.denominator);
    out.writeDouble (piece.sampleRate);
    out.writeInt (piece.audio.getNumChannels());
    out.writeInt (piece.audio.getNumSamples());
}

} // namespace

Piece pieceWithoutAudio (const PieceHeader& h)
{
    Piece piece;
    piece.take = h.take;
    piece.startSample = h.startSample;
    piece.ppq = h.ppq;
    piece.bar = h.bar;
    piece.bpm = h.bpm;
    piece.numerator = h.numerator;
    piece.denominator = h.denominator;
    piece.sampleRate = h.sampleRate;
    return piece;
}

std::optional<PieceHeader> readPieceHeader (const juce::MemoryBlock& block)
{
    // ByteReader turns missing fields into 0, and 0 samples is within bounds, so a cut-off header
    // has to be refused by its length.
    if (block.getSize() < PieceHeader::size)
        return std::nullopt;

    ByteReader in (block);
    PieceHeader h;
    h.tag = in.readInt32();
    h.take = in.readInt32();
    h.startSample = in.readInt64();
    h.ppq = in.readDouble();
    h.bar = in.readInt32();
    h.bpm = in.readDouble();
    h.numerator = in.readInt32();
    h.denominator = in.readInt32();
    h.sampleRate = in.readDouble();
    h.channels = in.readInt32();
    h.samples = in.readInt32();

    if (! withinBounds (h))
        return std::nullopt;

    return h;
}

juce::MemoryBlock serialize (const Piece& piece)
{
    const auto& audio = piece.audio;
    const auto channelBytes = (size_t) audio.getNumSamples() * sizeof (float);

    juce::MemoryBlock block;
    {
        // The stream lives in its own scope because its destructor trims the block, which may have
        // been grown beyond the bytes written.
        juce::MemoryOutputStream out (block, false);
        out.preallocate (PieceHeader::size + (size_t) audio.getNumChannels() * channelBytes);
        writeHeader (out, tags::piece, piece);

        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            out.write (audio.getReadPointer (channel), channelBytes);
    }
    return block;
}

std::optional<Piece> deserialize (const juce::MemoryBlock& block)
{
    const auto header = readPieceHeader (block);
    if (! header || header->tag != tags::piece)
        return std::nullopt;

    // Bounded above, so this cannot overflow; checked before anything is sized.
    const auto channelBytes = (size_t) header->samples * sizeof (float);
    // The size must match exactly, with no bytes left over: 2 channels of 480 samples take 60 + 2
    // * 1920 = 3900 bytes.
    if (block.getSize() != PieceHeader::size + (size_t) header->channels * channelBytes)
        return std::nullopt;

    auto piece = pieceWithoutAudio (*header);
    // setSize leaves the samples uninitialised; the copies below fill every one.
    piece.audio.setSize (header->channels, header->samples);

    const auto* samples = static_cast<const char*> (block.getData()) + PieceHeader::size;
    for (int channel = 0; channel < header->channels; ++channel)
        std::memcpy (piece.audio.getWritePointer (channel), samples + (size_t) channel * channelBytes, channelBytes);

    return piece;
}

juce::MemoryBlock serializeFlac (const Piece& piece)
{
    const auto flac = encodeFlac (piece.audio, piece.sampleRate);
    if (flac.isEmpty())
        return {};

    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        out.preallocate (PieceHeader::size + flac.getSize());
        writeHeader (out, tags::flacPiece, piece);
        out.write (flac.getData(), flac.getSize());
    }
    return block;
}

std::optional<Piece> deserializeFlac (const juce::MemoryBlock& block)
{
    // A header alone is refused even for 0 samples, since a FLAC stream has a header of its own;
    // deserialize accepts one.
    if (block.getSize() <= PieceHeader::size)
        return std::nullopt;

    const auto header = readPieceHeader (block);
    if (! header || header->tag != tags::flacPiece)
        return std::nullopt;

    auto audio = decodeFlac (static_cast<const uint8_t*> (block.getData()) + PieceHeader::size,
                             block.getSize() - PieceHeader::size, header->channels, header->samples);
    if (! audio)
        return std::nullopt;

    auto piece = pieceWithoutAudio (*header);
    piece.audio = std::move (*audio);
    return piece;
}
} // namespace yb
