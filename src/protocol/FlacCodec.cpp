/*
 * Converts float audio to 24-bit FLAC streams and back. Encoding feeds a JUCE writer in chunks of
 * 4096 samples and hands out the block once the writer is destroyed. Decoding lets libFLAC pull
 * bytes through readBytes, then call takeStreamInfo, which allocates the buffer, and takeFrame,
 * which fills it; the callbacks share one Decoding. Failures found in the callbacks are marked
 * there, and decodeFlac judges the whole run at the end.
 */
#include "protocol/FlacCodec.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <FLAC/stream_decoder.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace yb
{
namespace
{
constexpr int bitsPerSample = 24;
constexpr float fullScale = 8388608.0f; // 2^23: the decoder divides by the same

// Left-aligned 32-bit values, as JUCE's writers take them. Rounds to the
// nearest 24-bit step so that samples which 24 bits hold come back exactly;
// clips at full scale and writes silence for a NaN.
void toLeftAlignedInts (const float* in, int* out, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const float scaled = in[i] * fullScale;
        // The range is uneven: 24 bits hold -8388608 to 8388607, so 1.0 comes out one step below
        // full scale.
        const float clipped = std::isnan (scaled) ? 0.0f : juce::jlimit (-fullScale, fullScale - 1.0f, scaled);
        // Times 256 moves the 24-bit value into the top bits: 0.5 becomes 4194304, then
        // 1073741824. Even -8388608 * 256 still fits, as exactly the smallest int.
        out[i] = (int) std::lround (clipped) * 256;
    }
}

bool writeAll (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& audio)
{
    constexpr int chunk = 4096;
    const int channels = audio.getNumChannels();
    std::vector<int> ints ((size_t) channels * chunk);
    std::vector<const int*> pointers ((size_t) channels + 1, nullptr); // null-terminated, as JUCE wants

    for (int start = 0; start < audio.getNumSamples(); start += chunk)
    {
        const int count = std::min (chunk, audio.getNumSamples() - start);

        for (int channel = 0; channel < channels; ++channel)
        {
            auto* out = ints.data() + (size_t) channel * chunk;
            toLeftAlignedInts (audio.getReadPointer (channel, start), out, count);
            pointers[(size_t) channel] = out;
        }

        if (! writer.write (pointers.data(), count))
            return false;
    }

    return true;
}
} // namespace

juce::MemoryBlock encodeFlac (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    constexpr int defaultQuality = 0;

    juce::MemoryBlock flac;
    auto* stream = new juce::MemoryOutputStream (flac, false);
    juce::FlacAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream, sampleRate, (unsigned int) audio.getNumChannels(), bitsPerSample, {}, defaultQuality));

    if (writer == nullptr)
    {
        delete stream; // not taken over when no writer is made
        return {};
    }

    const bool written = writeAll (*writer, audio);
    writer.reset(); // finishes the stream, writes its header back and frees the output stream

    if (! written)
        return {};

    return flac;
}

namespace
{
// The context passed to every libFLAC callback: the input and the expected counts first, then the
// result so far. audio stays empty until the stream's header has been accepted, and failed is
// never cleared once set.
struct Decoding
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
    int channels = 0;
    int samples = 0;

    std::optional<juce::AudioBuffer<float>> audio;
    int64_t decoded = 0;
    bool failed = false;
};

FLAC__StreamDecoderReadStatus readBytes (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* context)
{
    auto& d = *static_cast<Decoding*> (context);
    const auto count = std::min (*bytes, d.size - d.position);
    *bytes = count;

    if (count == 0)
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;

    std::memcpy (buffer, d.data + d.position, count);
    d.position += count;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

void takeStreamInfo (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* context)
{
    auto& d = *static_cast<Decoding*> (context);
    // Only the first stream header counts: a second one would replace a buffer that may already
    // hold frames.
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || d.audio || d.failed)
        return;

    const auto& info = metadata->data.stream_info;
    // A length of 0 in the stream's header means "not known"; the frames decide.
    const bool lengthAgrees = info.total_samples == 0 || info.total_samples == (FLAC__uint64) d.samples;

    if ((int) info.channels != d.channels || ! lengthAgrees)
    {
        d.failed = true;
        return;
    }

    try
    {
        d.audio.emplace (d.channels, d.samples);
    }
    catch (const std::bad_alloc&)
    {
        d.failed = true; // must not unwind through libFLAC
    }
}

FLAC__StreamDecoderWriteStatus takeFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* context)
{
    auto& d = *static_cast<Decoding*> (context);
    const auto& header = frame->header;
    const auto count = (int64_t) header.blocksize;

    // Checked before anything is written: frames carry their own format, and one too many would
    // run past the buffer. With 4800 samples expected and 4096 decoded, a further block of 4096
    // aborts. The bit limits also keep the shift below between 3 and 31.
    if (d.failed || ! d.audio || (int) header.channels != d.channels
        || header.bits_per_sample < 4 || header.bits_per_sample > 32
        || d.decoded + count > d.samples)
    {
        d.failed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    // Full scale follows the frame's own depth: 1 / 32768 for 16 bits, 1 / 8388608 for 24.
    const float scale = 1.0f / (float) (1u << (header.bits_per_sample - 1));

    for (int channel = 0; channel < d.channels; ++channel)
    {
        auto* out = d.audio->getWritePointer (channel, (int) d.decoded);
        const auto* in = buffer[channel];

        for (int64_t i = 0; i < count; ++i)
            out[i] = (float) in[i] * scale;
    }

    d.decoded += count;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void noteError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* context)
{
    // libFLAC may find its way back after an error and carry on, so the failure has to be
    // remembered here.
    static_cast<Decoding*> (context)->failed = true;
}

struct DecoderDeleter
{
    void operator() (FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete (decoder); }
};
} // namespace

std::optional<juce::AudioBuffer<float>> decodeFlac (const uint8_t* data, size_t size, int channels, int samples)
{
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder (FLAC__stream_decoder_new());
    if (decoder == nullptr || data == nullptr)
        return std::nullopt;

    Decoding d;
    d.data = data;
    d.size = size;
    d.channels = channels;
    d.samples = samples;

    // The four null callbacks are seek, tell, length and end-of-file: the stream is read once,
    // front to back.
    const auto init = FLAC__stream_decoder_init_stream (decoder.get(), readBytes, nullptr, nullptr, nullptr, nullptr,
                                                        takeFrame, takeStreamInfo, noteError, &d);
    if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return std::nullopt;

    const bool processed = FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
    const auto state = FLAC__stream_decoder_get_state (decoder.get());

    // Each test catches a different end: an abort leaves another state, a corrupt frame sets
    // failed, a stream without stream information leaves audio empty, and one cut between frames
    // gives too few samples.
    if (! processed || state != FLAC__STREAM_DECODER_END_OF_STREAM || d.failed || ! d.audio || d.decoded != samples)
        return std::nullopt;

    return std::move (d.audio);
}
} // namespace yb
