#include "takes/TakeWriter.h"

#include "takes/SafeFiles.h"

#include <cerrno>
#include <cmath>
#include <unistd.h>

namespace yb
{
namespace
{
constexpr int bitsPerSample = 24;
constexpr int bytesPerSample = bitsPerSample / 8;
constexpr int mostNames = 10000;
// Sample values handed to the WAV writer at once: the size of the writer's own
// conversion block, so it passes each block on in a single write and after a
// failed write the samples counted here are exactly those its header counts.
constexpr int writeBlock = 4096;

// Samples of a piece that lie before position 0 of the beat.
int samplesBeforeZero (const Piece& piece)
{
    const auto n = piece.audio.getNumSamples();

    if (piece.ppq >= 0.0)
        return 0;

    const auto beatsPerSample = piece.bpm / (piece.sampleRate * 60.0);

    if (! (beatsPerSample > 0.0) || ! std::isfinite (beatsPerSample))
        return n;

    const auto skip = std::ceil (-1.0e-6 - piece.ppq / beatsPerSample);
    return (int) juce::jlimit (0.0, (double) n, skip);
}
} // namespace

const juce::String TakeWriter::notSavedNotice {
    "This take isn't being saved to disk: make some room on the disk, or check that the takes folder can be written to."
};

TakeWriter::~TakeWriter()
{
    // The owner is going away too: nobody is left to tell.
    onSaveFailed = nullptr;
    finish (true);
}

void TakeWriter::add (const Piece& piece)
{
    if (failedTake == piece.take)
        return;

    const bool continues = started && piece.take == take && piece.startSample == nextSample
                        && piece.sampleRate == sampleRate && piece.audio.getNumChannels() == numChannels;

    if (! continues)
        start (piece);

    const auto n = piece.audio.getNumSamples();
    const auto skip = samplesBeforeZero (piece);

    if (samplesWritten == 0 && skip < n)
    {
        const auto beatsPerSample = piece.bpm / (piece.sampleRate * 60.0);
        startSample = piece.startSample + skip;
        startPosition = std::max (skip * beatsPerSample + piece.ppq, 0.0);
    }

    if (skip < n)
    {
        if (writer == nullptr && ! openFile())
            return saveFailed();

        if (! writeSamples (piece, skip, n))
            return saveFailed();
    }

    nextSample += n;
}

void TakeWriter::start (const Piece& piece)
{
    finish (piece.take != take);

    started = true;
    take = piece.take;
    startSample = nextSample = piece.startSample;
    bar = std::max (piece.bar, 0);
    startPosition = piece.ppq;
    sampleRate = piece.sampleRate;
    tempo = piece.bpm;
    numChannels = piece.audio.getNumChannels();
    samplesWritten = 0;
    samplesSinceHeader = 0;
}

void TakeWriter::finish (bool final)
{
    if (final)
        failedTake.reset();

    started = false;

    if (! closeFile (! final))
        notifyFailure();
}

juce::File TakeWriter::currentFile() const
{
    return writer != nullptr ? file : juce::File();
}

juce::File TakeWriter::noteFor (const juce::File& wav)
{
    return wav.getSiblingFile ("." + wav.getFileName() + ".pending");
}

bool TakeWriter::openFile()
{
    if (numChannels <= 0 || ! (sampleRate > 0.0) || ! folder.createDirectory().wasOk() || ! claimFileName())
        return false;

    writeJsonFile (noteFor (file), sidecar (0, false)); // a help for later, not a condition

    // Unbuffered: every write that returns has reached the system, so a
    // failed write is seen at once and the header never counts lost samples.
    auto out = std::make_unique<juce::FileOutputStream> (file, 0);
    std::unique_ptr<juce::AudioFormatWriter> created;

    if (out->openedOk())
        created.reset (juce::WavAudioFormat().createWriterFor (out.get(), sampleRate, (unsigned int) numChannels,
                                                               bitsPerSample, {}, 0));

    if (created == nullptr)
    {
        out.reset();
        discardFile();
        return false;
    }

    stream = out.release();
    writer = std::move (created);
    dataStart = stream->getPosition();

    if (! stream->getStatus().wasOk() || file.getSize() != dataStart)
    {
        discardFile();
        return false;
    }

    return true;
}

bool TakeWriter::claimFileName()
{
    const auto base = "take-" + juce::String (take) + "-bar" + juce::String (bar + 1);

    for (int number = 1; number <= mostNames; ++number)
    {
        const auto name = number == 1 ? base : base + " (" + juce::String (number) + ")";
        const auto candidate = folder.getChildFile (name + ".wav");

        // Claimed by creating it, so nothing can slip in between check and open.
        if (createNewFile (candidate))
        {
            file = candidate;
            return true;
        }

        if (errno != EEXIST)
            return false;
    }

    return false;
}

bool TakeWriter::writeSamples (const Piece& piece, int from, int to)
{
    // The header is brought up to date after every second of audio, so a
    // crash loses at most that second.
    const auto headerEvery = std::max<juce::int64> (1, (juce::int64) sampleRate);

    while (from < to)
    {
        const auto n = (int) std::min<juce::int64> ({ to - from, headerEvery - samplesSinceHeader,
                                                             juce::int64 { writeBlock / numChannels } });

        if (! writer->writeFromAudioSampleBuffer (piece.audio, from, n))
            return false;

        samplesWritten += n;
        samplesSinceHeader += n;
        from += n;

        if (samplesSinceHeader >= headerEvery && ! bringHeaderUpToDate())
            return false;
    }

    return true;
}

bool TakeWriter::bringHeaderUpToDate()
{
    samplesSinceHeader = 0;

    if (! writer->flush())
        return false;

    stream->flush(); // to the disk itself, for a power loss
    return stream->getStatus().wasOk();
}

bool TakeWriter::closeFile (bool ongoing)
{
    if (writer == nullptr)
        return true;

    writer.reset(); // writes the final header
    stream = nullptr;

    if (samplesWritten == 0)
    {
        discardFile();
        return true;
    }

    if (failed)
        trimToWritten();

    const bool saved = writeJsonFile (file.withFileExtension ("json"), sidecar (samplesWritten, ongoing));

    // Without a sidecar the note stays, for the next start to rebuild it.
    if (saved)
        noteFor (file).deleteFile();

    file = juce::File();
    return saved;
}

void TakeWriter::discardFile()
{
    writer.reset();
    stream = nullptr;
    file.deleteFile();
    noteFor (file).deleteFile();
    file = juce::File();
}

void TakeWriter::trimToWritten()
{
    const auto bytes = samplesWritten * numChannels * bytesPerSample;
    ::truncate (file.getFullPathName().toRawUTF8(), (off_t) (dataStart + bytes + (bytes & 1)));
}

juce::var TakeWriter::sidecar (juce::int64 lengthSamples, bool ongoing) const
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("take", take);

    for (const auto& tag : tags)
        object->setProperty (tag.name, tag.value);

    object->setProperty ("startSample", startSample);
    object->setProperty ("startPpq", startPosition);
    object->setProperty ("startBar", bar + 1);
    object->setProperty ("sampleRate", sampleRate);
    object->setProperty ("bpm", tempo);
    object->setProperty ("lengthSamples", lengthSamples);
    object->setProperty ("wav", file.getFileName());
    object->setProperty ("ongoing", ongoing);
    return juce::var (object);
}

void TakeWriter::saveFailed()
{
    // What reached the disk is kept, with a sidecar that counts only it.
    failed = true;
    failedTake = take;
    started = false;
    closeFile (false);
    failed = false;
    notifyFailure();
}

void TakeWriter::notifyFailure()
{
    if (onSaveFailed)
        onSaveFailed();
}
} // namespace yb
