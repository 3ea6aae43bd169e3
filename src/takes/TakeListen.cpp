#include "takes/TakeListen.h"

#include "base/AudioChunks.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace yb
{
namespace
{
// Samples read from a file at once.
constexpr int readBlock = 1 << 16;
// No compressed audio packs more samples of a channel than this into one
// byte: a block of digital silence takes a few bytes in FLAC or Vorbis.
constexpr juce::int64 mostSamplesPerCompressedByte = 4096;
constexpr juce::int64 mostChannels = 64;
constexpr juce::int64 mostBytesPerSample = 8;

bool plausibleRate (double rate)
{
    return std::isfinite (rate) && rate >= lowestTakeRate && rate <= highestTakeRate;
}
} // namespace

std::unique_ptr<juce::AudioFormatReader> trustedReader (std::unique_ptr<juce::InputStream> in, juce::int64 bytes)
{
    if (in == nullptr || ! chunksFit (*in))
        return {};

    // Takes are WAV here and FLAC in the cloud; AIFF and Ogg are the other
    // lossless-or-plain formats a take may have been turned into. MP3 is
    // left out: its reader finds frames in any noise, so a damaged download
    // would play as a take.
    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
    formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (in)));

    if (reader == nullptr)
        return {};

    const auto length = reader->lengthInSamples;
    const auto channels = (juce::int64) reader->numChannels;
    const auto bytesPerSample = std::max<juce::int64> (1, ((juce::int64) reader->bitsPerSample + 7) / 8);

    if (! plausibleRate (reader->sampleRate) || length <= 0 || length > std::numeric_limits<int>::max()
        || channels < 1 || channels > mostChannels || bytesPerSample > mostBytesPerSample)
        return {};

    // Only WAV and AIFF hold plain samples among the basic formats.
    const auto format = reader->getFormatName();
    const bool plain = format.startsWithIgnoreCase ("WAV") || format.startsWithIgnoreCase ("AIFF");
    const bool held = plain ? length * channels * bytesPerSample <= bytes
                            : length * channels <= bytes * mostSamplesPerCompressedByte;

    return held ? std::move (reader) : nullptr;
}

namespace
{

// Samples at rate `to` of `count` samples at rate `from`: the last one lies
// before the end of the source.
juce::int64 convertedLength (juce::int64 count, juce::int64 from, juce::int64 to)
{
    return (count * to + from - 1) / from;
}

// Reads into `out` without trusting the reader to fill what it could not
// read: the rest is silence. Samples stored as floats may be anything: what
// is no number is silence, and nothing goes to the headphones louder than
// full scale.
void readFirstChannel (juce::AudioFormatReader& reader, float* out, juce::int64 from, int count)
{
    float* dest[] = { out };
    if (! reader.read (dest, 1, from, count))
        std::fill (out, out + count, 0.0f);

    if (reader.usesFloatingPointData)
        for (int i = 0; i < count; ++i)
            out[i] = std::isfinite (out[i]) ? std::clamp (out[i], -1.0f, 1.0f) : 0.0f;
}

// The first channel of what the reader holds, converted from rate `from` to
// rate `to`: out[k] is the source at position k × from / to, by the same
// Catmull-Rom cubic that converts the beat. The whole file is at hand, so
// unlike the beat's converter this one needs no delay: sample k plays at
// the time sample k × from / to was recorded, and a take stays where it
// was recorded on the beat. The edges hold the first and the last sample.
bool convertFirstChannel (juce::AudioFormatReader& reader, juce::int64 from, juce::int64 to, float* out, int count,
                          const std::function<bool()>& keepGoing)
{
    const auto asked = [&] { return ! keepGoing || keepGoing(); };

    if (from == to)
    {
        for (int done = 0; done < count; done += readBlock)
        {
            if (! asked())
                return false;
            readFirstChannel (reader, out + done, done, std::min (readBlock, count - done));
        }
        return true;
    }

    const auto length = reader.lengthInSamples;
    // Source samples [windowStart, windowStart + windowLength); it keeps the
    // last three of the previous block, the taps behind the next position.
    std::vector<float> window ((size_t) readBlock + 3);
    juce::int64 windowStart = 0;
    int windowLength = 0;

    const auto sourceAt = [&] (juce::int64 i)
    {
        return window[(size_t) (std::clamp<juce::int64> (i, 0, length - 1) - windowStart)];
    };

    // Position k × from / to, as v + rest / to.
    juce::int64 v = 0, rest = 0;
    const auto whole = from / to, fraction = from % to;
    const auto perStep = 1.0 / (double) to;

    const auto cubic = [] (float a, float b, float c, float d, float t)
    {
        return b + t * 0.5f * (((3.0f * (b - c) + d - a) * t + (4.0f * c + 2.0f * a - 5.0f * b - d)) * t + (c - a));
    };

    for (int k = 0; k < count;)
    {
        const auto needed = std::min (v + 2, length - 1);

        while (windowStart + windowLength <= needed)
        {
            if (! asked())
                return false;

            const int keep = std::min (windowLength, 3);
            std::copy (window.begin() + windowLength - keep, window.begin() + windowLength, window.begin());
            windowStart += windowLength - keep;
            windowLength = keep;

            const auto n = (int) std::min<juce::int64> (readBlock, length - (windowStart + windowLength));
            readFirstChannel (reader, window.data() + windowLength, windowStart + windowLength, n);
            windowLength += n;
        }

        // Away from the file's edges, while the taps are in the window, they
        // are read straight from it; then the window moves on.
        if (v >= 1 && v + 2 < length)
        {
            const auto* w = window.data();
            auto i = (int) (v - windowStart);
            const auto last = (int) std::min<juce::int64> (windowLength, length - windowStart) - 3;

            for (; k < count && i <= last; ++k)
            {
                out[k] = cubic (w[i - 1], w[i], w[i + 1], w[i + 2], (float) ((double) rest * perStep));
                i += (int) whole;
                rest += fraction;
                if (rest >= to)
                {
                    rest -= to;
                    ++i;
                }
            }

            v = windowStart + i;
            continue;
        }

        // At the edges, one sample at a time, the window holding the file's
        // first or last sample.
        out[k++] = cubic (sourceAt (v - 1), sourceAt (v), sourceAt (v + 1), sourceAt (v + 2),
                          (float) ((double) rest * perStep));
        v += whole;
        rest += fraction;
        if (rest >= to)
        {
            rest -= to;
            ++v;
        }
    }

    return true;
}
} // namespace

std::unique_ptr<Engine::Listen> listenTo (const std::vector<TakeLane::Part>& parts, double deviceRate,
                                          const std::function<bool()>& keepGoing, int mostSamples)
{
    if (! plausibleRate (deviceRate))
        return {};

    const auto to = std::llround (deviceRate);
    mostSamples = std::clamp (mostSamples, 0, mostListenSamples);

    struct Source
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        const TakeLane::Part* part = nullptr;
        bool firstOfPart = false;
        int count = 0; // samples at the device's rate
    };

    // Every file is opened and measured first, so that the take's audio is
    // allocated once, at its full length.
    std::vector<Source> sources;
    juce::int64 total = 0;

    for (const auto& part : parts)
    {
        bool first = true;

        for (const auto& file : part.files)
        {
            if (total >= mostSamples)
                break;

            auto reader = trustedReader (file.createInputStream(), file.getSize());
            if (reader == nullptr)
                continue;

            const auto from = std::llround (reader->sampleRate);
            const auto count = std::min (convertedLength (reader->lengthInSamples, from, to),
                                         (juce::int64) mostSamples - total);
            sources.push_back ({ std::move (reader), &part, first, (int) count });
            total += count;
            first = false;
        }
    }

    if (sources.empty())
        return {};

    auto listen = std::make_unique<Engine::Listen>();
    listen->timed = true;
    listen->audio.setSize (1, (int) total);
    listen->stretches.reserve (sources.size());

    int at = 0;
    double position = 0.0;

    for (auto& source : sources)
    {
        const auto& part = *source.part;

        // The take file holds nothing from before position 0 of the beat: a
        // part that began there starts playing at 0.
        if (source.firstOfPart)
            position = std::max (part.start, 0.0);

        const auto ppqPerSample = part.bpm / (deviceRate * 60.0);
        listen->stretches.push_back ({ at, position, ppqPerSample, part.numerator, part.denominator });

        if (! convertFirstChannel (*source.reader, std::llround (source.reader->sampleRate), to,
                                   listen->audio.getWritePointer (0, at), source.count, keepGoing))
            return {};

        at += source.count;
        position += source.count * ppqPerSample;
    }

    return listen;
}

std::unique_ptr<Engine::Listen> decodeTake (const juce::MemoryBlock& bytes, double deviceRate)
{
    return decodeTake (std::make_unique<juce::MemoryInputStream> (bytes, false), deviceRate);
}

std::unique_ptr<Engine::Listen> decodeTake (std::unique_ptr<juce::InputStream> in, double deviceRate)
{
    if (in == nullptr || ! plausibleRate (deviceRate))
        return {};

    const auto size = in->getTotalLength();
    auto reader = trustedReader (std::move (in), size);
    if (reader == nullptr)
        return {};

    const auto from = std::llround (reader->sampleRate);
    const auto to = std::llround (deviceRate);
    const auto played = std::min (reader->lengthInSamples, (juce::int64) (from * longestCloudTake));
    const auto count = convertedLength (played, from, to);

    if (count <= 0 || count > std::numeric_limits<int>::max())
        return {};

    auto listen = std::make_unique<Engine::Listen>();
    listen->audio.setSize (1, (int) count);
    convertFirstChannel (*reader, from, to, listen->audio.getWritePointer (0), (int) count, {});

    // Without a beat, positions count seconds.
    listen->timed = false;
    listen->stretches.push_back ({ 0, 0.0, 1.0 / deviceRate, 4, 4 });
    return listen;
}
} // namespace yb
