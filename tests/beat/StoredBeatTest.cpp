// The stored beat of a cloud session: audio files made at test time by sox
// and flac (WAV, AIFF, FLAC, Ogg Vorbis, MP3) and refused ones, packs of beat
// messages (raw, FLAC, and the studio's Opus and jumping ones) and hostile
// ones, where playback starts for a position, and the audio handed out.

#include "beat/StoredBeat.h"
#include "protocol/MessagePack.h"
#include "protocol/MessageTags.h"
#include "protocol/PieceMessages.h"
#include "support/ChunkedFiles.h"
#include "support/Sox.h"
#include "support/Studio.h"
#include "support/TempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <tuple>

namespace
{
using yb::StoredBeat;
using Cursor = StoredBeat::Cursor;
using yb::test::runTool;

constexpr double pi = 3.14159265358979323846;

// Left a 440 Hz sine, right 660 Hz, both at half scale: every sample known.
float sourceSample (int channel, int64_t i, double rate)
{
    return (float) (0.5 * std::sin (2.0 * pi * (channel == 0 ? 440.0 : 660.0) * (double) i / rate));
}

juce::MemoryBlock floatWav (double rate, int64_t samples, int channels = 2)
{
    juce::MemoryBlock bytes;
    auto* out = new juce::MemoryOutputStream (bytes, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (out, rate, (unsigned) channels, 32, {}, 0));
    juce::AudioBuffer<float> block (channels, 4096);

    for (int64_t at = 0; at < samples; at += block.getNumSamples())
    {
        const auto n = (int) std::min<int64_t> (block.getNumSamples(), samples - at);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample (c, i, sourceSample (c, at + i, rate));
        writer->writeFromAudioSampleBuffer (block, 0, n);
    }

    writer.reset();
    return bytes;
}

// The bytes of a file that a command wrote, given the command's arguments
// with "IN" and "OUT" for the two files; empty when the tool failed.
juce::MemoryBlock converted (const juce::MemoryBlock& wav, const juce::String& extension, juce::StringArray command)
{
    yb::test::TempFolder folder;
    const auto in = folder / "in.wav";
    const auto out = folder / ("out." + extension);
    in.replaceWithData (wav.getData(), wav.getSize());

    for (auto& word : command)
        word = word == "IN" ? in.getFullPathName() : word == "OUT" ? out.getFullPathName() : word;

    juce::MemoryBlock bytes;
    if (runTool (command))
        out.loadFileAsData (bytes);
    return bytes;
}

// Silence of `samples` mono 16-bit samples as a FLAC file, from the flac tool.
juce::MemoryBlock silentFlac (int rate, int64_t samples)
{
    yb::test::TempFolder folder;
    const auto out = folder / "out.flac";
    const auto script = "head -c " + juce::String (samples * 2) + " /dev/zero | flac -s --force-raw-format"
                        " --endian=little --sign=signed --channels=1 --bps=16 --sample-rate=" + juce::String (rate)
                        + " -o \"$0\" -";
    juce::MemoryBlock bytes;
    if (runTool ({ "bash", "-c", script, out.getFullPathName() }))
        out.loadFileAsData (bytes);
    return bytes;
}

// Overwrites bytes of a file's header, counted from the start of a chunk's
// body (its size field is 4 bytes before).
juce::MemoryBlock patched (juce::MemoryBlock bytes, const char* chunk, int offsetInBody,
                           std::initializer_list<uint8_t> values)
{
    const auto* begin = static_cast<const char*> (bytes.getData());
    const auto* end = begin + bytes.getSize();
    const auto* at = std::search (begin, end, chunk, chunk + 4);
    if (at == end || at + 8 + offsetInBody + (int) values.size() > end)
        return {};

    auto* b = static_cast<uint8_t*> (bytes.getData()) + (at - begin) + 8 + offsetInBody;
    for (auto v : values)
        *b++ = v;
    return bytes;
}

juce::MemoryBlock wavAtRate (uint32_t rate)
{
    const auto byte = [&] (int k) { return (uint8_t) (rate >> (8 * k)); };
    return patched (floatWav (48000.0, 4800), "fmt ", 4, { byte (0), byte (1), byte (2), byte (3) });
}

int64_t piecesFor (int64_t samples, int rate) { return (samples + rate - 1) / rate; }

double maxError (const StoredBeat& beat, int64_t samples, double rate)
{
    double worst = 0.0;
    int64_t at = 0;
    for (const auto& piece : beat.pieces())
        for (int i = 0; i < piece.audio.getNumSamples(); ++i, ++at)
            for (int c = 0; c < 2; ++c)
                worst = std::max (worst, (double) std::abs (piece.audio.getSample (c, i) - sourceSample (c, at, rate)));
    return at == samples ? worst : 1.0e9;
}

template <typename F>
double secondsTaken (F&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

juce::MemoryBlock rawPiece (int64_t start, int samples, double ppq, double rate = 48000.0, double bpm = 120.0)
{
    yb::Piece piece;
    piece.startSample = start;
    piece.ppq = ppq;
    piece.sampleRate = rate;
    piece.bpm = bpm;
    piece.audio.setSize (2, samples);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            piece.audio.setSample (c, i, sourceSample (c, start % 48000 + i, rate));
    return yb::serialize (piece);
}

// A piece at 48 kHz and 120 bpm of the sample positions given: 24000 a quarter note.
juce::MemoryBlock rawPieceAt (int64_t start, int samples) { return rawPiece (start, samples, start / 24000.0); }
} // namespace

TEST (StoredBeat, AudioFilesOfEachFormatAreCutIntoSecondsAtTheirPositions)
{
    constexpr int64_t samples = 48000 * 3 + 12000; // 3.25 s
    const auto wav = floatWav (48000.0, samples);
    const auto mono = floatWav (44100.0, 44100, 1);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        double rate;
        int64_t samples;
        double maxError;  // against the source; negative: a lossy codec, judged by length and level
    };
    const Case cases[] = {
        { "float WAV", wav, 48000.0, samples, 0.0 },
        { "16-bit WAV", converted (wav, "wav", { "sox", "-D", "IN", "-b", "16", "OUT" }), 48000.0, samples, 1.0 / 32768 },
        { "24-bit AIFF", converted (wav, "aiff", { "sox", "-D", "IN", "-b", "24", "OUT" }), 48000.0, samples, 1.0 / 8388608 },
        { "24-bit FLAC", converted (wav, "flac", { "sox", "-D", "IN", "-b", "24", "OUT" }), 48000.0, samples, 1.0 / 8388608 },
        { "Ogg Vorbis", converted (wav, "ogg", { "sox", "IN", "-C", "6", "OUT" }), 48000.0, samples, -1.0 },
        { "MP3", converted (wav, "mp3", { "sox", "IN", "-C", "192", "OUT" }), 48000.0, samples, -1.0 },
        { "8 kHz, the lowest rate", converted (wav, "wav", { "sox", "IN", "-r", "8000", "OUT" }), 8000.0, 24000 + 2000, -1.0 },
        { "384 kHz, the highest", converted (wav, "wav", { "sox", "IN", "-r", "384000", "OUT" }), 384000.0, samples * 8, -1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_FALSE (c.bytes.isEmpty()) << "the tool made no file";
        const auto beat = StoredBeat::fromAudio (c.bytes, 120.0, 3, 4);
        ASSERT_TRUE (beat.has_value());

        const auto& pieces = beat->pieces();
        const auto second = (int) c.rate;
        int64_t total = 0;
        for (size_t k = 0; k < pieces.size(); ++k)
        {
            const auto& p = pieces[k];
            EXPECT_EQ (p.startSample, (int64_t) k * second);
            EXPECT_DOUBLE_EQ (p.ppq, 2.0 * (double) k) << "120 bpm: two quarter notes a second";
            EXPECT_EQ (p.bar, (int) std::floor (2.0 * (double) k / 3.0 + 1.0e-6)) << "3/4";
            EXPECT_EQ (p.sampleRate, c.rate);
            EXPECT_EQ (std::tuple (p.bpm, p.numerator, p.denominator), std::tuple (120.0, 3, 4));
            EXPECT_EQ (p.audio.getNumChannels(), 2);
            EXPECT_EQ (beat->runEnd (k), (int64_t) pieces.size() - 1) << "one file is one run";
            if (k + 1 < pieces.size())
                EXPECT_EQ (p.audio.getNumSamples(), second);
            total += p.audio.getNumSamples();
        }

        if (c.maxError >= 0.0)
        {
            EXPECT_EQ (total, c.samples);
            EXPECT_LE (maxError (*beat, c.samples, c.rate), c.maxError);
        }
        else
        {
            // Coded streams may pad the start and end; the level stays.
            EXPECT_NEAR ((double) total, (double) c.samples, 0.05 * (double) c.samples);
            double energy = 0.0;
            for (const auto& p : pieces)
                energy += std::pow (p.audio.getRMSLevel (0, 0, p.audio.getNumSamples()), 2.0) * p.audio.getNumSamples();
            EXPECT_NEAR (std::sqrt (energy / (double) total), 0.5 / std::sqrt (2.0), 0.05);
        }
    }

    // A mono file is heard on both sides.
    const auto beat = StoredBeat::fromAudio (mono, 120.0, 4, 4);
    ASSERT_TRUE (beat.has_value());
    ASSERT_EQ (beat->pieces().size(), 1u);
    const auto& audio = beat->pieces()[0].audio;
    EXPECT_EQ (audio.getNumSamples(), 44100);
    for (int i = 0; i < 44100; i += 997)
        EXPECT_EQ (audio.getSample (1, i), sourceSample (0, i, 44100.0));
}

TEST (StoredBeat, AudioThatCannotBeABeatIsRefusedPromptly)
{
    const auto wav = floatWav (48000.0, 4800);
    const juce::String text ("These bytes are not audio at all, whatever their name says.");

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        double bpm = 120.0;
        int numerator = 4;
        int denominator = 4;
    };
    const Case cases[] = {
        { "no bytes", {} },
        { "text", { text.toRawUTF8(), text.getNumBytesAsUTF8() } },
        { "an Opus file", converted (wav, "opus", { "opusenc", "--quiet", "IN", "OUT" }) },
        { "a WavPack file", converted (wav, "wv", { "sox", "IN", "OUT" }) },
        { "a WAV of no samples", floatWav (48000.0, 0) },
        { "a WAV at 7999 Hz", converted (wav, "wav", { "sox", "IN", "-r", "7999", "OUT" }) },
        { "a WAV at 384001 Hz", wavAtRate (384001) },
        // A piece of (int) 7 Hz samples is 7 samples; of 0 Hz, none: the
        // cutting would never end.
        { "a WAV at 7 Hz", wavAtRate (7) },
        { "a WAV at 0 Hz", wavAtRate (0) },
        // The rate is an 80-bit float: 0.5 Hz is 0x3FFE 8000...
        { "an AIFF at 0.5 Hz", patched (converted (wav, "aiff", { "sox", "IN", "-b", "16", "OUT" }), "COMM", 8,
                                        { 0x3f, 0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0 }) },
        // A header claiming a minute in a file of a tenth of a second:
        // readers fill the rest with silence.
        { "a WAV claiming more samples than it holds", patched (wav, "data", -4, { 0x00, 0x90, 0x5f, 0x01 }) },
        { "an AIFF claiming more samples than it holds",
          patched (patched (converted (wav, "aiff", { "sox", "IN", "-b", "16", "OUT" }), "COMM", 2, { 0x00, 0x2b, 0xf2, 0x00 }),
                   "SSND", -4, { 0x00, 0xaf, 0xc8, 0x08 }) },
        // JUCE reads a sample-loop chunk into a buffer of the length it
        // claims and walks all of it as loops: seconds for a few hundred bytes.
        { "a WAV with a chunk longer than the file", yb::test::withChunkFirst (wav, "smpl", 0x7ffffff0u, 64) },
        { "30 minutes and a sample at 44.1 kHz", silentFlac (44100, 79380001) },
        // A few hundred kB of FLAC that would be 740 MB of floats.
        { "four minutes at 384 kHz", silentFlac (384000, 384000 * 240) },
        { "a tempo of 0", wav, 0.0 },
        { "a tempo of 1000", wav, 1000.0 },
        { "no tempo at all", wav, std::nan ("") },
        { "a time signature of 0/4", wav, 120.0, 0, 4 },
        { "a time signature of 4/0", wav, 120.0, 4, 0 },
        { "a time signature of 4/65", wav, 120.0, 4, 65 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (juce::String (c.name) != "no bytes")
            ASSERT_FALSE (c.bytes.isEmpty()) << "the tool made no file";

        std::optional<StoredBeat> beat;
        EXPECT_LT (secondsTaken ([&] { beat = StoredBeat::fromAudio (c.bytes, c.bpm, c.numerator, c.denominator); }), 1.0);
        EXPECT_FALSE (beat.has_value());
    }

    EXPECT_TRUE (StoredBeat::fromAudio (wav, 999.0, 64, 64).has_value()) << "the bounds themselves are taken";
}

TEST (StoredBeat, PacksDecodeInOrderAndSplitIntoRunsAtEveryJump)
{
    yb::test::Studio studio;
    ASSERT_TRUE (studio.started());
    const auto packOf = [&] (const juce::String& query)
    {
        const auto booth = studio.post ("/studio/booth?code=PACK2345&beat=clicks&" + query);
        return studio.getBytes (booth["url"].toString().fromFirstOccurrenceOf (studio.apiUrl(), false, false));
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock pack;
        std::vector<int64_t> runStarts; // start sample of each run
        int64_t samples;
    };
    const Case cases[] = {
        { "raw pieces", yb::packMessages ({ rawPieceAt (0, 4800), rawPieceAt (4800, 4800), rawPieceAt (9600, 100) }), { 0 }, 9700 },
        { "FLAC pieces, a gap", yb::packMessages ({ yb::serializeFlac (*yb::deserialize (rawPieceAt (0, 4800))),
                                                    yb::serializeFlac (*yb::deserialize (rawPieceAt (48000, 4800))) }),
          { 0, 48000 }, 9600 },
        { "the studio's Opus stream", packOf ("encoding=rspo&seconds=2"), { 0 }, 96000 },
        { "the studio's beat jumping ahead", packOf ("encoding=rsp2&seconds=4&jump_after=2&jump_to=480000"), { 0, 480000 }, 192000 },
        { "the studio's beat jumping back", packOf ("encoding=rsp2&seconds=4&jump_after=2&jump_to=24000"), { 0, 24000 }, 192000 },
        { "the studio's Opus stream jumping", packOf ("encoding=rspo&seconds=2&jump_after=1&jump_to=240000"), { 0, 240000 }, 96000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_FALSE (c.pack.isEmpty());
        const auto beat = StoredBeat::decode (c.pack);
        ASSERT_TRUE (beat.has_value());

        std::vector<int64_t> runStarts;
        int64_t samples = 0;
        const auto& pieces = beat->pieces();
        for (size_t i = 0; i < pieces.size(); ++i)
        {
            if (i == 0 || ! beat->continues (i - 1))
                runStarts.push_back (pieces[i].startSample);
            EXPECT_EQ (beat->runEnd (i), beat->continues (i) ? beat->runEnd (i + 1) : (int64_t) i);
            EXPECT_NEAR (pieces[i].ppq, (double) pieces[i].startSample / 24000.0, 1.0e-9);
            samples += pieces[i].audio.getNumSamples();
        }
        EXPECT_EQ (runStarts, c.runStarts);
        EXPECT_NEAR ((double) samples, (double) c.samples, 960.0) << "an Opus stream's last frame may be cut";
    }
}

TEST (StoredBeat, PacksWithoutABeatAreRefusedPromptly)
{
    // An Opus start that also ends, announcing four minutes and carrying no
    // packet: 65 bytes that decode to 11.52 M samples of silence.
    juce::MemoryOutputStream bomb;
    bomb.writeInt (yb::tags::opusPiece);
    bomb.writeInt (0);
    bomb.writeInt64 (0);
    bomb.writeDouble (0.0);
    bomb.writeInt (0);
    bomb.writeDouble (120.0);
    bomb.writeInt (4);
    bomb.writeInt (4);
    bomb.writeDouble (48000.0);
    bomb.writeInt (2);
    bomb.writeInt (11520000);
    bomb.writeByte (3);
    bomb.writeShort (0);
    bomb.writeShort (0);
    ASSERT_EQ (bomb.getDataSize(), 65u);
    const std::vector<juce::MemoryBlock> bombs (10, bomb.getMemoryBlock());

    juce::MemoryOutputStream ended;
    ended.writeInt (yb::tags::beatEnded);
    ended.writeBool (true);
    const juce::String text ("not a pack");

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };
    const Case cases[] = {
        { "text", { text.toRawUTF8(), text.getNumBytesAsUTF8() } },
        { "a pack of nothing", yb::packMessages ({}) },
        { "a pack without a piece", yb::packMessages ({ ended.getMemoryBlock(), juce::MemoryBlock ("RSxx", 4) }) },
        { "pieces at impossible positions", yb::packMessages ({ rawPiece (0, 480, std::nan ("")), rawPiece (0, 480, 1.0e300),
                                                                rawPiece (0, 480, -std::numeric_limits<double>::infinity()),
                                                                rawPiece (std::numeric_limits<int64_t>::max() - 100, 480, 0.0) }) },
        { "forty minutes of announced silence in 650 bytes", yb::packMessages (bombs) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::optional<StoredBeat> beat;
        EXPECT_LT (secondsTaken ([&] { beat = StoredBeat::decode (c.bytes); }), 2.0);
        EXPECT_FALSE (beat.has_value());
    }

    // Among sound pieces, the impossible ones are dropped.
    const auto beat = StoredBeat::decode (yb::packMessages ({ rawPieceAt (0, 480), rawPiece (480, 480, 1.0e300), rawPieceAt (960, 480) }));
    ASSERT_TRUE (beat.has_value());
    ASSERT_EQ (beat->pieces().size(), 2u);
    EXPECT_FALSE (beat->continues (0)) << "the dropped piece leaves a gap";
}

TEST (StoredBeat, FindStartsInsideThePieceThatHoldsThePosition)
{
    // 10.5 s at 48 kHz, 120 bpm in 4/4: 11 pieces, the last of 24000 samples.
    const auto beat = StoredBeat::fromAudio (floatWav (48000.0, 504000), 120.0, 4, 4);
    ASSERT_TRUE (beat.has_value());
    ASSERT_EQ (beat->pieces().size(), 11u);
    EXPECT_EQ (beat->pieces().back().audio.getNumSamples(), 24000);
    EXPECT_EQ (std::tuple (beat->pieces()[4].ppq, beat->pieces()[4].bar), std::tuple (8.0, 2));

    // Two runs that overlap (the producer went back) and leave a gap: run A
    // is 0..48000, run B 24000..96000, run C 240000 on.
    const auto jumpy = StoredBeat::decode (yb::packMessages ({ rawPieceAt (0, 24000), rawPieceAt (24000, 24000),
                                                              rawPieceAt (24000, 24000), rawPieceAt (48000, 48000),
                                                              rawPieceAt (240000, 24000) }));
    ASSERT_TRUE (jumpy.has_value());

    struct Case
    {
        const char* name;
        const StoredBeat& beat;
        double ppq;
        std::optional<Cursor> cursor;
    };
    const Case cases[] = {
        { "the start of the third bar", *beat, 8.0, Cursor { 4, 0 } },
        { "a resume at 9.25", *beat, 9.25, Cursor { 4, 30000 } },
        { "the very start", *beat, 0.0, Cursor { 0, 0 } },
        { "before the start", *beat, -1.0, Cursor { 0, 0 } },
        { "the last sample", *beat, 21.0 - 1.0 / 24000.0, Cursor { 10, 23999 } },
        { "the end", *beat, 21.0, std::nullopt },
        { "past the end", *beat, 1.0e9, std::nullopt },
        { "no position", *beat, std::nan (""), std::nullopt },
        { "where two runs overlap: the one reaching further", *jumpy, 1.5, Cursor { 2, 12000 } },
        { "in the gap: the start of the next run", *jumpy, 5.0, Cursor { 4, 0 } },
        { "only the first run holds it", *jumpy, 0.5, Cursor { 0, 12000 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto found = c.beat.find (c.ppq);
        ASSERT_EQ (found.has_value(), c.cursor.has_value());
        if (found.has_value())
            EXPECT_EQ (std::tuple (found->index, found->offset), std::tuple (c.cursor->index, c.cursor->offset));
    }
}

TEST (StoredBeat, APlayheadSummedByTheEngineResumesAtItsOwnSample)
{
    // The engine's playhead after a block: the run's segment position plus
    // two rounded products. At every stop the beat must resume at the very
    // sample it stopped at: one early makes a second take file.
    const double rate = 44100.0, bpm = 97.3;
    const auto beat = StoredBeat::fromAudio (floatWav (rate, (int64_t) rate * 8), bpm, 4, 4);
    ASSERT_TRUE (beat.has_value());

    auto cursor = *beat->find (3.0);
    int stops = 0, wrong = 0, naiveEarly = 0;

    while (auto piece = beat->next (cursor, 882))
    {
        const double ppqPerSample = piece->bpm / (piece->sampleRate * 60.0);
        for (int done = 0; done < piece->audio.getNumSamples(); done += 128)
        {
            const int count = std::min (128, piece->audio.getNumSamples() - done);
            const int64_t position = piece->startSample + done;
            const double ppqEnd = piece->ppq + (double) (position - piece->startSample) * ppqPerSample + count * ppqPerSample;
            const int64_t stoppedAt = position + count;
            if (stoppedAt >= (int64_t) rate * 8)
                continue; // the end: nothing to resume
            ++stops;

            const auto resume = beat->find (ppqEnd);
            if (! resume.has_value() || beat->pieces()[(size_t) resume->index].startSample + resume->offset != stoppedAt)
                ++wrong;

            const auto& holder = beat->pieces()[(size_t) (stoppedAt / (int64_t) rate)];
            if ((int64_t) std::floor ((ppqEnd - holder.ppq) * 60.0 * rate / bpm) + holder.startSample < stoppedAt)
                ++naiveEarly;
        }
    }

    EXPECT_GT (stops, 2000);
    EXPECT_EQ (wrong, 0);
    EXPECT_GT (naiveEarly, stops / 10) << "the positions do fall short of their samples";
}

TEST (StoredBeat, NextHandsOutStretchesAndStopsAtTheFirstDiscontinuity)
{
    const auto beat = StoredBeat::fromAudio (floatWav (48000.0, 504000), 120.0, 4, 4);
    ASSERT_TRUE (beat.has_value());

    // From the start of the third bar, 20 ms at a time.
    Cursor cursor { 4, 0 };
    const auto first = beat->next (cursor, 960);
    ASSERT_TRUE (first.has_value());
    EXPECT_EQ (std::tuple (first->startSample, first->audio.getNumSamples()), std::tuple (192000, 960));
    EXPECT_EQ (std::tuple (first->ppq, first->bar, first->sampleRate), std::tuple (8.0, 2, 48000.0));
    for (int i = 0; i < 960; i += 7)
        EXPECT_EQ (first->audio.getSample (1, i), sourceSample (1, 192000 + i, 48000.0));
    EXPECT_EQ (cursor, (Cursor { 4, 960 }));

    // The rest of the piece, then on into the next: it continues this one.
    const auto rest = beat->next (cursor, 100000);
    EXPECT_EQ (std::tuple (rest->startSample, rest->audio.getNumSamples()), std::tuple (192960, 47040));
    EXPECT_DOUBLE_EQ (rest->ppq, 8.0 + 960.0 / 24000.0);
    EXPECT_EQ (cursor, (Cursor { 5, 0 }));

    // A request for nothing still moves on, a sample at a time.
    const auto one = beat->next (cursor, 0);
    EXPECT_EQ (std::tuple (one->startSample, one->audio.getNumSamples()), std::tuple (240000, 1));
    EXPECT_EQ (cursor, (Cursor { 5, 1 }));

    // The last piece, then nothing.
    cursor = { 10, 23990 };
    EXPECT_EQ (beat->next (cursor, 960)->audio.getNumSamples(), 10);
    EXPECT_EQ (cursor.index, 11);
    EXPECT_FALSE (beat->next (cursor, 960).has_value());

    // A gap ends playback where the run ends, as the beat's end does.
    const auto gapped = StoredBeat::decode (yb::packMessages ({ rawPieceAt (0, 4800), rawPieceAt (9600, 4800) }));
    cursor = { 0, 4000 };
    EXPECT_EQ (gapped->next (cursor, 960)->audio.getNumSamples(), 800);
    EXPECT_EQ (cursor.index, 2);
    EXPECT_FALSE (gapped->next (cursor, 960).has_value());
}
