/*
 * Finds WAV files that have no JSON sidecar beside them and writes one for each that can be
 * identified and read. What is known about the take comes from its hidden note or else from its
 * name, while length and sample rate come from the audio. A file still being written also has a
 * note and no sidecar, so a run during recording would mistake it for a take cut short.
 */
#include "takes/TakeRecovery.h"

#include "takes/SafeFiles.h"
#include "takes/TakeWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace yb
{
namespace
{
struct AudioFacts
{
    juce::int64 length = 0;
    double sampleRate = 0.0;
};

std::optional<AudioFacts> readAudioFacts (const juce::File& wav)
{
    juce::WavAudioFormat format;
    // The reader takes over the released stream, and true has the format delete it if opening
    // fails.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));

    if (reader == nullptr)
        return std::nullopt;

    return AudioFacts { reader->lengthInSamples, reader->sampleRate };
}

// "take-12-bar5 (2)" -> take 12, bar 5; nothing for any other name.
std::optional<std::pair<int, int>> parseTakeName (const juce::String& stem)
{
    if (! stem.startsWith ("take-") || ! stem.contains ("-bar"))
        return std::nullopt;

    const auto takeText = stem.fromFirstOccurrenceOf ("take-", false, false).upToFirstOccurrenceOf ("-bar", false, false);
    const auto barText = stem.fromFirstOccurrenceOf ("-bar", false, false).upToFirstOccurrenceOf (" ", false, false);

    if (takeText.isEmpty() || barText.isEmpty() || ! takeText.containsOnly ("0123456789")
        || ! barText.containsOnly ("0123456789"))
        return std::nullopt;

    // Bars count from 1 in a sidecar, so "take-3-bar0" gives take 3, bar 1.
    return std::pair { takeText.getIntValue(), std::max (1, barText.getIntValue()) };
}

// What the name and the folder tell, for a take file without a note.
juce::var sidecarFromName (const juce::File& wav, std::pair<int, int> takeAndBar)
{
    const auto folder = wav.getParentDirectory();
    const auto song = readJsonObject (folder.getChildFile (".song"));

    auto* object = new juce::DynamicObject();
    object->setProperty ("take", takeAndBar.first);
    // Without a readable .song file both song properties stay empty, so a plain folder's name is
    // not taken for a song's.
    object->setProperty ("song", song ? song->getProperty ("id", {}).toString() : juce::String());
    object->setProperty ("songName", song ? folder.getFileName() : juce::String());
    object->setProperty ("session", juce::String());
    object->setProperty ("source", juce::String());
    object->setProperty ("startSample", 0);
    object->setProperty ("startPpq", 0.0);
    object->setProperty ("startBar", takeAndBar.second);
    // Sample rate and length are placeholders that recoverTake overwrites; the tempo of 120 stays,
    // as neither name nor audio tells it.
    object->setProperty ("sampleRate", 0.0);
    object->setProperty ("bpm", 120.0);
    object->setProperty ("lengthSamples", 0);
    object->setProperty ("wav", wav.getFileName());
    object->setProperty ("ongoing", false);
    return juce::var (object);
}

bool recoverTake (const juce::File& wav)
{
    const auto note = TakeWriter::noteFor (wav);
    auto sidecar = readJsonObject (note);
    const auto takeAndBar = parseTakeName (wav.getFileNameWithoutExtension());

    // Either one is enough: a renamed file with its note still counts, and past this point a
    // missing note means the name was parsed.
    if (! sidecar && ! takeAndBar)
        return false; // not one of ours

    const auto facts = readAudioFacts (wav);

    if (! facts)
        return false;

    if (! sidecar)
        sidecar = sidecarFromName (wav, *takeAndBar);

    // The var shares this object, so the changes below reach what is written. A note from
    // TakeWriter holds length 0, as it was made at opening.
    auto* object = sidecar->getDynamicObject();
    object->setProperty ("sampleRate", facts->sampleRate);
    object->setProperty ("lengthSamples", facts->length);
    object->setProperty ("wav", wav.getFileName());
    object->setProperty ("ongoing", false);

    if (! writeJsonFile (wav.withFileExtension ("json"), *sidecar))
        return false;

    // Deleted only once the sidecar is written: after a failed write the note remains for another
    // try.
    note.deleteFile();
    return true;
}

int recoverFolder (const juce::File& folder)
{
    int recovered = 0;

    // Not recursive; recoverTakes adds the one level of folders below root.
    for (const auto& wav : folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*.wav"))
        if (! wav.withFileExtension ("json").exists() && recoverTake (wav))
            ++recovered;

    return recovered;
}
} // namespace

int recoverTakes (const juce::File& root)
{
    auto recovered = recoverFolder (root);

    for (const auto& folder : root.findChildFiles (juce::File::findDirectories | juce::File::ignoreHiddenFiles, false))
        recovered += recoverFolder (folder);

    return recovered;
}
} // namespace yb
