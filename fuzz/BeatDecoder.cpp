// Fuzzes the beat decoder with a run of messages: any run must be decoded
// without a crash, an out-of-bounds access or undefined behaviour, and every
// piece that comes out must keep the promises the decoder makes.
//
// The input is a list of chunks. Each chunk's first byte chooses how it becomes
// a message: as it is, or as an RSPO, RSP2 or RSPF message whose header is
// drawn near the bounds from the chunk's next bytes and whose body is the rest
// (for RSPO a packet list with mostly honest lengths). Random bytes alone would
// hardly ever hit a valid sample rate, which is a double.

#include "beat/BeatDecoder.h"
#include "protocol/MessageTags.h"
#include "protocol/PieceMessages.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
struct Writer
{
    juce::MemoryOutputStream out;

    int channels = 0, samples = 0;

    void header (int32_t tag, FuzzedDataProvider& in)
    {
        const double rates[] = { 48000.0, 44100.0, 32000.0, 7999.0, 384000.0 };
        out.writeInt (tag);
        out.writeInt (in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange (-1, 2));
        const int64_t starts[] = { std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
                                   yb::PieceHeader::maxStartSample, -yb::PieceHeader::maxStartSample - 1 };
        out.writeInt64 (in.ConsumeBool() ? in.ConsumeIntegral<int64_t>() : in.PickValueInArray (starts));
        const double ppqs[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(), 1.0e300, yb::PieceHeader::maxPpq,
                                std::nextafter (yb::PieceHeader::maxPpq, 1.0e300) };
        out.writeDouble (in.ConsumeBool() ? in.ConsumeFloatingPoint<double>() : in.PickValueInArray (ppqs));
        out.writeInt (in.ConsumeIntegral<int32_t>());
        out.writeDouble (in.ConsumeBool() ? 120.0 : in.ConsumeFloatingPointInRange (-1.0, 1001.0));
        out.writeInt (in.ConsumeIntegralInRange (0, 65));
        out.writeInt (in.ConsumeIntegralInRange (0, 65));
        out.writeDouble (rates[in.ConsumeIntegralInRange<size_t> (0, std::size (rates) - 1)]);
        channels = in.ConsumeIntegralInRange (0, 9);
        // Rarely the largest counts: their silence is slow to fill. Now and
        // then one either side of the playback ring's length.
        const auto ring = yb::BeatDecoder::maxPieceSamples;
        const auto draw = in.ConsumeIntegralInRange (0, 31);
        samples = draw > 1 ? in.ConsumeIntegralInRange (-1, 4000)
                : draw == 1 ? in.ConsumeIntegralInRange (ring - 1, ring + 1)
                            : in.ConsumeIntegralInRange (-1, 11520001);
        out.writeInt (channels);
        out.writeInt (samples);
    }

    // Mostly exactly the floats the header announces, so that the piece reads.
    void rawBody (FuzzedDataProvider& in)
    {
        const auto floats = (int64_t) channels * samples;
        if (floats < 0 || floats > 16384 || in.ConsumeIntegralInRange (0, 7) == 0)
        {
            rest (in);
            return;
        }

        auto bytes = in.ConsumeBytes<uint8_t> ((size_t) floats * 4);
        bytes.resize ((size_t) floats * 4);
        out.write (bytes.data(), bytes.size());
    }

    void opusBody (FuzzedDataProvider& in)
    {
        out.writeByte ((char) in.ConsumeIntegral<uint8_t>());
        out.writeShort (in.ConsumeBool() ? (int16_t) in.ConsumeIntegralInRange (0, 400) : in.ConsumeIntegral<int16_t>());

        const auto count = in.ConsumeIntegralInRange (-2, 64);
        out.writeShort ((short) count);
        for (int i = 0; i < count && in.remaining_bytes() > 0; ++i)
        {
            const auto bytes = in.ConsumeBytes<uint8_t> (in.ConsumeIntegralInRange<size_t> (1, 400));
            // Now and then a length that lies.
            const auto length = in.ConsumeIntegralInRange (0, 15) == 0 ? in.ConsumeIntegral<int16_t>() : (int16_t) bytes.size();
            out.writeShort (length);
            out.write (bytes.data(), bytes.size());
        }
    }

    void rest (FuzzedDataProvider& in)
    {
        const auto bytes = in.ConsumeRemainingBytes<uint8_t>();
        out.write (bytes.data(), bytes.size());
    }
};

juce::MemoryBlock messageFrom (FuzzedDataProvider& in)
{
    Writer writer;
    switch (in.ConsumeIntegralInRange (0, 3))
    {
        case 0: writer.rest (in); break;
        case 1: writer.header (yb::tags::opusPiece, in); writer.opusBody (in); writer.rest (in); break;
        case 2: writer.header (yb::tags::piece, in); writer.rawBody (in); break;
        default: writer.header (yb::tags::flacPiece, in); writer.rest (in); break;
    }
    return writer.out.getMemoryBlock();
}

void check (const yb::Piece& piece, bool fromOpus)
{
    const auto& audio = piece.audio;
    if (piece.take != 0 || audio.getNumSamples() <= 0 || audio.getNumSamples() > yb::BeatDecoder::maxPieceSamples)
        __builtin_trap();

    // Parts of an Opus piece lie past its announced position by less than the piece.
    const auto ring = yb::BeatDecoder::maxPieceSamples;
    const auto lastStart = yb::PieceHeader::maxStartSample + ring;
    if (! (std::abs (piece.ppq) <= yb::PieceHeader::maxPpq + ring * 1000.0 / (8000.0 * 60.0))
        || piece.startSample < -yb::PieceHeader::maxStartSample || piece.startSample > lastStart)
        __builtin_trap();
    if (! fromOpus)
        return;

    if (audio.getNumChannels() != 2 || (piece.sampleRate != 44100.0 && piece.sampleRate != 48000.0))
        __builtin_trap();
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (audio.getSample (ch, i)))
                __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider input (data, size);
    yb::BeatDecoder decoder;

    for (int m = 0; m < 8 && input.remaining_bytes() > 0; ++m)
    {
        auto chunk = input.ConsumeBytes<uint8_t> (input.ConsumeIntegralInRange<size_t> (0, 2048));
        FuzzedDataProvider in (chunk.data(), chunk.size());
        const auto message = messageFrom (in);
        const bool opus = message.getSize() >= 4 && std::memcmp (message.getData(), "OPSR", 4) == 0; // RSPO on the wire

        decoder.add (message, [opus] (yb::Piece&& piece) { check (piece, opus); });

        if (input.ConsumeIntegralInRange (0, 7) == 0)
            decoder.forget();
    }
    return 0;
}
