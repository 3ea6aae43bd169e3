#pragma once
// Takes as the take writer leaves them in a song folder (a 24-bit WAV of
// noise, which FLAC cannot shrink much, and its sidecar), and the samples of
// a WAV, for the cloud backup's tests.

#include "songs/Songs.h"
#include "takes/SafeFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace yb::test
{
inline constexpr double takeRate = 48000.0;

// A take as the take writer leaves it: a 24-bit WAV and its sidecar, in the
// folder of a song of the library.
struct TakeSpec
{
    juce::String song;
    juce::String base;
    juce::String session;
    int seconds = 1;
    float pitch = 440.0f;
};

inline juce::var sidecarFor (const TakeSpec& take, const yb::Songs::Song& song)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("take", 1);
    o->setProperty ("song", song.id);
    o->setProperty ("songName", song.folder.getFileName());
    o->setProperty ("session", take.session);
    o->setProperty ("source", "p:project-1");
    o->setProperty ("startSample", 96000);
    o->setProperty ("startBar", 1);
    o->setProperty ("sampleRate", takeRate);
    o->setProperty ("lengthSamples", (int) (take.seconds * takeRate));
    o->setProperty ("wav", take.base + ".wav");
    return juce::var (o);
}

inline juce::AudioBuffer<float> noiseFor (const TakeSpec& take)
{
    juce::AudioBuffer<float> audio (1, (int) (take.seconds * takeRate));
    juce::Random random ((juce::int64) take.pitch);

    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, random.nextFloat() - 0.5f);

    return audio;
}

inline juce::File writeTake (const juce::File& root, const TakeSpec& take)
{
    const yb::Songs songs (root);
    const auto song = songs.forName (take.song);
    const auto wav = song.folder.getChildFile (take.base + ".wav");
    const auto audio = noiseFor (take);
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            wav.createOutputStream().release(), takeRate, 1, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    yb::writeJsonFile (wav.withFileExtension ("json"), sidecarFor (take, song));
    return wav;
}

inline juce::AudioBuffer<float> readWav (const juce::File& wav)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (wav));

    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

inline bool sameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples() || a.getNumSamples() == 0)
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;

    return true;
}

} // namespace yb::test
