#include "beat/BeatDecoder.h"

#include "protocol/ByteReader.h"
#include "protocol/MessageTags.h"
#include "protocol/PieceMessages.h"

#include <opus/opus.h>

#include <algorithm>
#include <cmath>

namespace yb
{
namespace
{
constexpr double opusRate = 48000.0;
constexpr int opusChannels = 2;
constexpr size_t opusPreamble = PieceHeader::size + 5; // flags, pre-skip, packet count
constexpr int maxPacket = 1500;
// The converter's delay, in samples on each side of the rate change.
constexpr double converterDelay = MusicResampler::delay;

bool handOutWhole (std::optional<Piece> piece, const BeatDecoder::PieceSink& onPiece)
{
    if (! piece || piece->take != 0 || piece->audio.getNumSamples() <= 0)
        return false;

    onPiece (std::move (*piece));
    return true;
}

bool acceptableStreamHeader (const std::optional<PieceHeader>& header)
{
    return header && header->tag == tags::opusPiece && header->take == 0
           && (header->sampleRate == 44100.0 || header->sampleRate == 48000.0);
}

// Raw and FLAC pieces are decoded whole, so the length their header announces
// is what would be allocated, in every channel, before the queue could refuse it.
bool playableLength (const juce::MemoryBlock& message)
{
    const auto header = readPieceHeader (message);
    return header && header->samples <= BeatDecoder::maxPieceSamples;
}

void dropFront (std::vector<float>& samples, int count)
{
    samples.erase (samples.begin(), samples.begin() + count);
}
} // namespace

void BeatDecoder::OpusDestroyer::operator() (OpusDecoder* decoder) const
{
    opus_decoder_destroy (decoder);
}

BeatDecoder::BeatDecoder()
    : frame ((size_t) (maxFrame * opusChannels))
{
    int error = OPUS_OK;
    opus.reset (opus_decoder_create ((opus_int32) opusRate, opusChannels, &error));

    for (auto& channel : split)
        channel.resize ((size_t) maxFrame);

    // A second of headroom, so a running stream does not reallocate.
    for (auto& channel : decoded)
        channel.reserve ((size_t) opusRate);
}

BeatDecoder::~BeatDecoder() = default;

bool BeatDecoder::add (const juce::MemoryBlock& message, const PieceSink& onPiece)
{
    if (message.getSize() < 4)
        return false;

    // Each reader checks the tag itself; looking at it first only spares the
    // others a wasted attempt.
    switch (ByteReader (message).readInt32())
    {
        case tags::piece: return playableLength (message) && handOutWhole (deserialize (message), onPiece);
        case tags::flacPiece: return playableLength (message) && handOutWhole (deserializeFlac (message), onPiece);
        case tags::opusPiece: return addOpus (message, onPiece);
        default: return false;
    }
}

void BeatDecoder::forget()
{
    pending.clear();
    announced = 0;
    streaming = false;
}

bool BeatDecoder::addOpus (const juce::MemoryBlock& message, const PieceSink& onPiece)
{
    if (message.getSize() < opusPreamble || opus == nullptr)
        return false;

    const auto header = readPieceHeader (message);
    if (! acceptableStreamHeader (header))
        return false;

    // Its parts could be queued, but a stream that ends before filling it
    // hands out the rest as one piece, which the queue could not take. The
    // stream it came in is ended as well: without this message's packets and
    // piece, the audio that follows would no longer line up with the
    // positions announced.
    if (header->samples > maxPieceSamples)
    {
        forget();
        return false;
    }

    ByteReader in (message);
    in.skip (PieceHeader::size);
    const auto flags = in.readByte();
    const auto preSkip = in.readInt16();
    const auto packetCount = in.readInt16();
    const bool starts = (flags & 1) != 0;
    const bool ends = (flags & 2) != 0;

    if (starts)
        startStream (header->sampleRate, preSkip);
    else if (! streaming || header->sampleRate != streamRate)
        return true; // waiting for the producer to start a stream we can follow

    if (! decodePackets (in, packetCount))
    {
        forget();
        return true;
    }

    dropPreSkip();

    if (header->samples > 0 && ! announce (pieceWithoutAudio (*header), header->samples))
    {
        forget();
        return true;
    }

    handOut (ends, onPiece);

    if (ends)
        forget();

    return true;
}

void BeatDecoder::startStream (double rate, int preSkip)
{
    opus_decoder_ctl (opus.get(), OPUS_RESET_STATE);
    streamRate = rate;
    converter.reset();

    for (auto& channel : decoded)
        channel.clear();
    pending.clear();
    announced = 0;

    const auto p = std::clamp (preSkip, 0, maxPreSkip);
    skip = streamRate == opusRate ? p
                                  : (int) std::lround ((p + converterDelay) * streamRate / opusRate + converterDelay);
    streaming = true;
}

bool BeatDecoder::decodePackets (ByteReader& in, int count)
{
    for (int i = 0; i < count; ++i)
    {
        // Read past the end, the length is 0 and so refused.
        const int length = (uint16_t) in.readInt16();
        if (length < 1 || length > maxPacket || (size_t) length > in.remaining())
            return false;

        if (decoded[0].size() + (size_t) maxFrame > (size_t) maxHeld)
            return false;

        decodePacket (in.current(), length);
        in.skip ((size_t) length);
    }
    return true;
}

void BeatDecoder::decodePacket (const uint8_t* packet, int length)
{
    const auto n = opus_decode_float (opus.get(), packet, length, frame.data(), maxFrame, 0);
    if (n <= 0)
        return; // a packet that fails to decode adds nothing

    for (int i = 0; i < n; ++i)
    {
        split[0][(size_t) i] = frame[(size_t) (2 * i)];
        split[1][(size_t) i] = frame[(size_t) (2 * i + 1)];
    }

    if (streamRate == opusRate)
    {
        for (size_t ch = 0; ch < 2; ++ch)
            decoded[ch].insert (decoded[ch].end(), split[ch].begin(), split[ch].begin() + n);
        return;
    }

    const float* channels[] = { split[0].data(), split[1].data() };
    converter.process (channels, n, decoded);
}

void BeatDecoder::dropPreSkip()
{
    if (skip <= 0)
        return;

    const auto count = std::min (skip, (int) decoded[0].size());
    for (auto& channel : decoded)
        dropFront (channel, count);
    skip -= count;
}

bool BeatDecoder::announce (const Piece& header, int samples)
{
    if (announced + samples > maxHeld || pending.size() >= maxPending)
        return false;

    pending.push_back ({ header, samples, 0 });
    announced += samples;
    return true;
}

void BeatDecoder::handOut (bool streamEnds, const PieceSink& onPiece)
{
    // Parts of at least 5 ms keep latency low without making tiny pieces.
    const auto minimum = (int) (0.005 * streamRate);

    while (! pending.empty())
    {
        auto& entry = pending.front();
        const auto available = (int) decoded[0].size();
        const auto wanted = entry.total - entry.done;
        const auto n = std::min (available, wanted);

        if (! streamEnds && (n == 0 || (available < wanted && n < minimum)))
            return;

        // When the stream ends, whatever was not decoded is handed out as silence.
        const auto length = streamEnds ? wanted : n;
        auto part = takePart (entry, length);
        entry.done += length;
        announced -= length;
        const bool finished = entry.done == entry.total;

        if (finished)
            pending.pop_front();

        onPiece (std::move (part));

        if (! finished)
            return;
    }
}

Piece BeatDecoder::takePart (const Pending& entry, int length)
{
    auto part = entry.piece;
    part.startSample += entry.done;
    part.ppq += entry.done * part.bpm / (part.sampleRate * 60.0);
    part.audio.setSize (2, length);

    const auto fromDecoded = std::min (length, (int) decoded[0].size());
    for (int ch = 0; ch < 2; ++ch)
    {
        auto& source = decoded[(size_t) ch];
        if (fromDecoded > 0)
            part.audio.copyFrom (ch, 0, source.data(), fromDecoded);
        part.audio.clear (ch, fromDecoded, length - fromDecoded);
        dropFront (source, fromDecoded);
    }
    return part;
}
} // namespace yb
