// One second of microphone audio through the take writer (24-bit WAV, header
// and disk brought up to date every second), as a real-time factor, beside
// writing the same bytes raw to a file.

#include "takes/TakeWriter.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int second = 48000;

juce::File benchFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("yarrowby-bench", {}, false);
}

yb::Piece micPiece (juce::int64 startSample, int n)
{
    yb::Piece piece;
    piece.take = 1;
    piece.startSample = startSample;
    piece.ppq = (double) startSample / 24000.0;
    piece.sampleRate = rate;
    piece.audio.setSize (1, n);

    for (int i = 0; i < n; ++i)
        piece.audio.setSample (0, i, 0.5f * std::sin (0.01f * (float) i));

    return piece;
}

// Each iteration is one second of audio cut into pieces of `pieceLength`.
void takeWriter (benchmark::State& state)
{
    const auto pieceLength = (int) state.range (0);
    const auto folder = benchFolder();
    auto piece = micPiece (0, pieceLength);
    juce::int64 position = 0;
    {
        yb::TakeWriter writer;
        writer.folder = folder;

        for (auto _ : state)
        {
            for (int done = 0; done < second; done += pieceLength)
            {
                piece.startSample = position;
                piece.ppq = (double) position / 24000.0;
                writer.add (piece);
                position += pieceLength;
            }
        }
    }
    folder.deleteRecursively();
    // Audio seconds written per second of wall time.
    state.counters["realtime_factor"] = benchmark::Counter ((double) position / rate, benchmark::Counter::kIsRate);
}

// The baselines: the same number of 24-bit bytes written to a file, no
// conversion and no header; with and without forcing them to the disk.
void rawFileWrite (benchmark::State& state)
{
    const bool sync = state.range (0) != 0;
    const auto folder = benchFolder();
    folder.createDirectory();
    std::vector<char> bytes ((size_t) second * 3, 1);
    {
        juce::FileOutputStream out (folder.getChildFile ("raw.bin"));

        for (auto _ : state)
        {
            out.write (bytes.data(), bytes.size());

            if (sync)
                out.flush();
        }
    }
    folder.deleteRecursively();
    state.counters["realtime_factor"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (takeWriter)->Arg (24000)->Arg (512)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (rawFileWrite)->Arg (0)->Arg (1)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
