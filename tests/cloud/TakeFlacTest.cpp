// Takes between WAV and FLAC through files: a round trip keeps every sample
// and the rate, a stop between blocks leaves nothing behind, and bytes that
// are no FLAC (or claim more than they hold) never become a WAV.

#include <gtest/gtest.h>

#include "cloud/TakeFlac.h"
#include "support/TempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// Fills the file with noise between -0.5 and 0.5 from a fixed seed, so a failure can be repeated
// with the same samples.
juce::File writeWav (const juce::File& file, double rate, int channels, int samples)
{
    juce::AudioBuffer<float> audio (channels, samples);
    juce::Random random (7);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            audio.setSample (c, i, random.nextFloat() - 0.5f);

    // The writer takes over the released stream. It is destroyed on return, which completes the
    // file before a caller opens it.
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        file.createOutputStream().release(), rate, (unsigned) channels, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, samples);
    return file;
}

// Gives null when no format can read the file. The reader holds its own stream, so it outlives the
// local format manager.
std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

// Compares the shape first, because the length and channel count of the first file size both reads
// and the memcmp. The samples must then match bit for bit, with no tolerance, since FLAC is
// lossless.
bool sameSamples (const juce::File& a, const juce::File& b)
{
    auto ra = open (a), rb = open (b);

    if (ra == nullptr || rb == nullptr || ra->lengthInSamples != rb->lengthInSamples
        || ra->numChannels != rb->numChannels || ra->sampleRate != rb->sampleRate)
        return false;

    const auto n = (int) ra->lengthInSamples;
    juce::AudioBuffer<float> x ((int) ra->numChannels, n), y ((int) rb->numChannels, n);
    ra->read (&x, 0, n, 0, true, true);
    rb->read (&y, 0, n, 0, true, true);

    for (int c = 0; c < x.getNumChannels(); ++c)
        if (std::memcmp (x.getReadPointer (c), y.getReadPointer (c), sizeof (float) * (size_t) n) != 0)
            return false;

    return true;
}
} // namespace

TEST (TakeFlac, ARoundTripKeepsEverySampleRateAndChannel)
{
    yb::test::TempFolder folder;

    for (const auto& [rate, channels, samples] : { std::tuple { 48000.0, 1, 100000 }, { 44100.0, 2, 70001 },
                                                   { 96000.0, 1, 5 } })
    {
        const auto wav = writeWav (folder / "in.wav", rate, channels, samples);
        const auto flac = folder / "up.flac";
        ASSERT_TRUE (yb::wavToFlac (wav, flac, {})) << rate;

        // A FLAC stream starts with these four ASCII characters.
        juce::MemoryBlock bytes;
        flac.loadFileAsData (bytes);
        EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes.getData(), 4), "fLaC");

        const auto back = folder / "back.wav";
        // flacToWav refuses a target that exists, so the file of the previous pass has to go
        // first.
        back.deleteFile();
        ASSERT_TRUE (yb::flacToWav (flac, back, {})) << rate;
        EXPECT_TRUE (sameSamples (wav, back)) << rate << " Hz, " << channels << " channels";
        EXPECT_FALSE (yb::partFileFor (back).exists());
    }
}

TEST (TakeFlac, AStopOrBytesThatAreNoTakeLeaveNothingBehind)
{
    yb::test::TempFolder folder;
    const auto wav = writeWav (folder / "in.wav", 48000.0, 1, 200000);
    const auto flac = folder / "up.flac";
    int blocks = 0;
    // The callback answers true once and false the second time, so the take must be longer than
    // one block for the stop to fall inside it.
    EXPECT_FALSE (yb::wavToFlac (wav, flac, [&] { return ++blocks < 2; }));
    EXPECT_FALSE (flac.exists());

    ASSERT_TRUE (yb::wavToFlac (wav, flac, {}));
    juce::MemoryBlock good;
    flac.loadFileAsData (good);
    const auto target = folder / "take.wav";

    // Without the reset the counter would still stand at 2 and the first question would already
    // end the decoding.
    blocks = 0;
    EXPECT_FALSE (yb::flacToWav (flac, target, [&] { return ++blocks < 2; }));
    EXPECT_FALSE (target.exists());
    EXPECT_FALSE (yb::partFileFor (target).exists());

    // A STREAMINFO that claims an hour of audio at 8 MHz, and a WAV posing as FLAC.
    auto lying = good;
    // Skips the 4-byte marker, the 4-byte block header and 10 bytes of block and frame sizes to
    // reach the 20-bit sample rate. 500000 is 0x7A120, which shifted left by 4 gives the bytes 7a
    // 12 00; the last four bits belong to the fields after the rate.
    auto* info = static_cast<unsigned char*> (lying.getData()) + 8 + 10;
    info[0] = 0x7a; info[1] = 0x12; info[2] = 0x00; // 500000 Hz << 4
    juce::MemoryBlock wavBytes;
    wav.loadFileAsData (wavBytes);

    const auto bad = folder / "bad.flac";

    // Besides the two above, a bare marker with nothing after it and an empty file.
    for (const auto& bytes : { lying, wavBytes, juce::MemoryBlock ("fLaC", 4), juce::MemoryBlock() })
    {
        ASSERT_TRUE (bad.replaceWithData (bytes.getData(), bytes.getSize()));
        EXPECT_FALSE (yb::flacToWav (bad, target, {}));
        EXPECT_FALSE (target.exists());
        EXPECT_FALSE (yb::partFileFor (target).exists());
    }

    // An existing take is never replaced.
    target.replaceWithText ("mine");
    EXPECT_FALSE (yb::flacToWav (flac, target, {}));
    EXPECT_EQ (target.loadFileAsString(), "mine");
}
