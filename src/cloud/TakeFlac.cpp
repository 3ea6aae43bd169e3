/*
 * Converts audio between WAV and FLAC by pumping blocks from a JUCE reader to a JUCE writer.
 * wavToFlac and flacToWav open the source through trustedReader, pass it to writeFlac or writeWav,
 * and delete their unfinished output if a step fails. Both directions share copyAudio, which asks
 * keepGoing before each block. The FLAC is written straight to its target, while the WAV grows in
 * a sibling file and is moved into place last.
 */
#include "cloud/TakeFlac.h"

#include "takes/SafeFiles.h"
#include "takes/TakeListen.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace yb
{
namespace
{
constexpr int block = 1 << 15;
constexpr int outputBuffer = 32768;
constexpr int flacBits = 24;
constexpr int mostFlacChannels = 8;

// Samples stored as floats may be anything; what is no number is silence.
void clean (juce::AudioBuffer<float>& buffer, int count)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* samples = buffer.getWritePointer (c);

        for (int i = 0; i < count; ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }
}

bool copyAudio (juce::AudioFormatReader& reader, juce::AudioFormatWriter& writer, const KeepGoing& keepGoing)
{
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, block);

    for (juce::int64 at = 0; at < reader.lengthInSamples; at += block)
    {
        // An empty keepGoing means the copy cannot be stopped; calling an empty std::function
        // would throw.
        if (keepGoing && ! keepGoing())
            return false;

        // The last block may be short: 70000 samples are copied as 32768, 32768 and 4464.
        const auto count = (int) std::min<juce::int64> (block, reader.lengthInSamples - at);

        if (! reader.read (&buffer, 0, count, at, true, true))
            return false;

        // Integer samples are finite by nature; only float ones can hold NaN or infinity, which
        // must go before the writer turns them into whole numbers.
        if (reader.usesFloatingPointData)
            clean (buffer, count);

        if (! writer.writeFromAudioSampleBuffer (buffer, 0, count))
            return false;
    }

    return true;
}

bool isFormat (const juce::AudioFormatReader& reader, const char* prefix)
{
    // A prefix is enough because JUCE's format names run on, as in "WAV file".
    return reader.getFormatName().startsWithIgnoreCase (prefix);
}

bool writeFlac (juce::AudioFormatReader& reader, const juce::File& flac, const KeepGoing& keepGoing)
{
    if (! isFormat (reader, "WAV") || reader.numChannels > mostFlacChannels)
        return false;

    auto out = flac.createOutputStream (outputBuffer);

    // JUCE opens an existing file at its end, so without the rewind and the truncation the new
    // audio would follow the old.
    if (out == nullptr || ! out->setPosition (0) || ! out->truncate().wasOk())
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (juce::FlacAudioFormat().createWriterFor (
        out.get(), reader.sampleRate, reader.numChannels, flacBits, {}, 0));

    // A writer that could not be made has not taken the stream, so `out` must still own it on this
    // return.
    if (writer == nullptr)
        return false;

    out.release(); // the writer owns the stream now

    if (! copyAudio (reader, *writer, keepGoing))
        return false;

    writer.reset(); // writes the last frame and the stream's header
    return flac.getSize() > 0;
}

bool writeWav (juce::AudioFormatReader& reader, const juce::File& part, const KeepGoing& keepGoing)
{
    if (! isFormat (reader, "FLAC"))
        return false;

    // No truncation is needed here, since flacToWav deletes the part file before calling.
    auto out = part.createOutputStream (outputBuffer);

    if (out == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        out.get(), reader.sampleRate, reader.numChannels, flacBits, {}, 0));

    if (writer == nullptr)
        return false;

    out.release();

    if (! copyAudio (reader, *writer, keepGoing))
        return false;

    writer.reset(); // finishes the header and closes the file
    return true;
}
} // namespace

bool wavToFlac (const juce::File& wav, const juce::File& flac, const KeepGoing& keepGoing)
{
    auto reader = trustedReader (wav.createInputStream(), wav.getSize());
    const bool written = reader != nullptr && writeFlac (*reader, flac, keepGoing);

    // writeFlac has returned by now, so its stream is closed and the file can be deleted on
    // platforms that keep open files.
    if (! written)
        flac.deleteFile();

    return written;
}

juce::File partFileFor (const juce::File& wav)
{
    return wav.getSiblingFile (wav.getFileName() + ".part");
}

bool flacToWav (const juce::File& flac, const juce::File& wav, const KeepGoing& keepGoing)
{
    const auto part = partFileFor (wav);
    part.deleteFile();

    auto reader = trustedReader (flac.createInputStream(), flac.getSize());
    // The order matters: the move runs only after writeWav has destroyed its writer, which
    // completes the header. A failed move counts as a failure too.
    const bool written = reader != nullptr && writeWav (*reader, part, keepGoing) && moveWithoutReplacing (part, wav);

    if (! written)
        part.deleteFile();

    return written;
}
} // namespace yb
