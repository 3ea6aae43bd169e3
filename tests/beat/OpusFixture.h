#pragma once
// Opus beat streams for the decoder's tests and benchmark: packets from
// libopus's own encoder, the reference decoding of those packets, and RSPO
// messages written byte by byte from the message layout (independently of the
// program's own readers and writers).

#include <juce_core/juce_core.h>
#include <opus/opus.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace yb::test
{
using Packet = std::vector<uint8_t>;
using Stereo = std::array<std::vector<float>, 2>;

constexpr int opusFrame = 960; // 20 ms at 48 kHz
constexpr int opusPreSkip = 312;

enum StreamFlags : uint8_t
{
    noFlags = 0,
    streamStarts = 1,
    streamEnds = 2
};

// Little-endian fields appended one by one.
struct Bytes
{
    std::vector<uint8_t> data;

    void integer (uint64_t value, int size)
    {
        for (int b = 0; b < size; ++b)
            data.push_back ((uint8_t) (value >> (8 * b)));
    }
    void i16 (int value) { integer ((uint64_t) (uint16_t) value, 2); }
    void i32 (int32_t value) { integer ((uint64_t) (uint32_t) value, 4); }
    void i64 (int64_t value) { integer ((uint64_t) value, 8); }
    void f64 (double value)
    {
        uint64_t bits;
        std::memcpy (&bits, &value, 8);
        integer (bits, 8);
    }
    void u8 (uint8_t value) { data.push_back (value); }
    void append (const std::vector<uint8_t>& more) { data.insert (data.end(), more.begin(), more.end()); }

    // A tag's characters travel last first ("RSPO" as O, P, S, R).
    void tag (const char (&text)[5])
    {
        for (int i = 3; i >= 0; --i)
            data.push_back ((uint8_t) text[i]);
    }

    juce::MemoryBlock block() const { return { data.data(), data.size() }; }
};

// The fields of the 60-byte piece header, free to break any bound.
struct Header
{
    int32_t take = 0;
    int64_t startSample = 0;
    double ppq = 0.0;
    int32_t bar = 0;
    double bpm = 120.0;
    int32_t numerator = 4;
    int32_t denominator = 4;
    double sampleRate = 48000.0;
    int32_t channels = 2;
    int32_t samples = 0;
};

inline void writeHeader (Bytes& out, const char (&tag)[5], const Header& h)
{
    out.tag (tag);
    out.i32 (h.take);
    out.i64 (h.startSample);
    out.f64 (h.ppq);
    out.i32 (h.bar);
    out.f64 (h.bpm);
    out.i32 (h.numerator);
    out.i32 (h.denominator);
    out.f64 (h.sampleRate);
    out.i32 (h.channels);
    out.i32 (h.samples);
}

// An RSPO message whose packet count and packet bytes are given as they are,
// so that a test can write a broken list.
inline juce::MemoryBlock rspoRaw (const Header& h, uint8_t flags, int preSkip, int packetCount,
                                  const std::vector<uint8_t>& packetBytes)
{
    Bytes out;
    writeHeader (out, "RSPO", h);
    out.u8 (flags);
    out.i16 (preSkip);
    out.i16 (packetCount);
    out.append (packetBytes);
    return out.block();
}

inline std::vector<uint8_t> packetList (const std::vector<Packet>& packets)
{
    Bytes out;
    for (const auto& packet : packets)
    {
        out.i16 ((int) packet.size());
        out.append (packet);
    }
    return out.data;
}

inline juce::MemoryBlock rspo (const Header& h, uint8_t flags, int preSkip, const std::vector<Packet>& packets)
{
    return rspoRaw (h, flags, preSkip, (int) packets.size(), packetList (packets));
}

// Two distinct tones with a slow sweep, so that a shift by one sample shows.
inline float sourceSample (int channel, int i)
{
    const double t = i / 48000.0;
    const double f = channel == 0 ? 440.0 + 200.0 * t : 660.0 - 150.0 * t;
    return (float) (0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * f * t));
}

// frames packets of 20 ms from libopus's encoder at 48 kHz, 128 kbit/s.
inline std::vector<Packet> encodeStream (int frames, int channels = 2)
{
    int error = OPUS_OK;
    std::unique_ptr<OpusEncoder, void (*) (OpusEncoder*)> encoder (
        opus_encoder_create (48000, channels, OPUS_APPLICATION_AUDIO, &error), opus_encoder_destroy);
    opus_encoder_ctl (encoder.get(), OPUS_SET_BITRATE (128000));

    std::vector<Packet> packets;
    std::vector<float> pcm ((size_t) (opusFrame * channels));
    for (int f = 0; f < frames; ++f)
    {
        for (int i = 0; i < opusFrame; ++i)
            for (int ch = 0; ch < channels; ++ch)
                pcm[(size_t) (i * channels + ch)] = sourceSample (ch, f * opusFrame + i);

        Packet packet (1500);
        const auto size = opus_encode_float (encoder.get(), pcm.data(), opusFrame, packet.data(), (opus_int32) packet.size());
        packet.resize ((size_t) std::max (size, 0));
        packets.push_back (std::move (packet));
    }
    return packets;
}

inline int encoderLookahead()
{
    int error = OPUS_OK;
    auto* encoder = opus_encoder_create (48000, 2, OPUS_APPLICATION_AUDIO, &error);
    opus_int32 lookahead = 0;
    opus_encoder_ctl (encoder, OPUS_GET_LOOKAHEAD (&lookahead));
    opus_encoder_destroy (encoder);
    return lookahead;
}

// What a fresh stereo libopus decoder makes of the packets, all of it.
inline Stereo referenceDecode (const std::vector<Packet>& packets)
{
    int error = OPUS_OK;
    std::unique_ptr<OpusDecoder, void (*) (OpusDecoder*)> decoder (opus_decoder_create (48000, 2, &error),
                                                                   opus_decoder_destroy);
    Stereo out;
    std::vector<float> pcm (5760 * 2);
    for (const auto& packet : packets)
    {
        const auto n = opus_decode_float (decoder.get(), packet.data(), (opus_int32) packet.size(), pcm.data(), 5760, 0);
        for (int i = 0; i < n; ++i)
            for (size_t ch = 0; ch < 2; ++ch)
                out[ch].push_back (pcm[(size_t) i * 2 + ch]);
    }
    return out;
}
} // namespace yb::test
