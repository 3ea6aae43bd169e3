// A backup pass over 200 takes in 10 songs that has nothing to do (every take
// already in the cloud and in the ledger), beside a plain walk of the same
// folders (each song folder's WAVs and whether a sidecar lies beside each).
// The service is the test studio on 127.0.0.1. The pass is timed twice: all
// of it, with its one request (the cloud's file listing), and its own work
// alone: reading that listing's text and going through it. ratio is the own
// work over the walk; with_listing_ratio the whole pass over the walk.

#include "cloud/CloudSync.h"
#include "platform/HttpCall.h"
#include "songs/Songs.h"
#include "takes/SafeFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr int songCount = 10;
constexpr int takesPerSong = 20;

// The studio, started once for the program and stopped at its end.
struct StudioProcess
{
    StudioProcess()
    {
        process.start (juce::StringArray { "/usr/bin/python3", YB_STUDIO_DIR "/studio.py", "--no-producer" });
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        juce::String out;

        while (juce::Time::getMillisecondCounter() < deadline && ! out.containsChar ('}'))
        {
            // One byte at a time: the read waits for as many as it asks for.
            char c = 0;
            if (process.readProcessOutput (&c, 1) == 1)
                out += c;
            else
                juce::Thread::sleep (10);
        }

        api = juce::JSON::parse (out.fromFirstOccurrenceOf ("{", true, false).upToLastOccurrenceOf ("}", true, false))["api"];
        int status = 0;
        token = juce::JSON::parse (yb::httpCall ("POST", api + "/studio/account/token", {}, {}, status, 5000).toString())["token"];
    }

    ~StudioProcess() { process.kill(); }

    juce::ChildProcess process;
    juce::String api, token;
};

struct Library
{
    Library()
    {
        const yb::Songs songs (root);
        juce::AudioBuffer<float> audio (1, 480);
        audio.clear();

        for (int s = 0; s < songCount; ++s)
        {
            const auto song = songs.create ("Song " + juce::String (s + 1), "", "");

            for (int t = 0; t < takesPerSong; ++t)
            {
                const auto base = "take-" + juce::String (s * takesPerSong + t + 1) + "-bar1";
                const auto wav = song.folder.getChildFile (base + ".wav");
                std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
                    wav.createOutputStream().release(), 48000.0, 1, 24, {}, 0));
                writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());

                auto* o = new juce::DynamicObject();
                o->setProperty ("take", t + 1);
                o->setProperty ("song", song.id);
                o->setProperty ("songName", song.folder.getFileName());
                o->setProperty ("session", "session-" + juce::String (s));
                o->setProperty ("startSample", 0);
                o->setProperty ("lengthSamples", 480);
                yb::writeJsonFile (wav.withFileExtension ("json"), juce::var (o));
            }
        }
    }

    ~Library() { root.deleteRecursively(); }

    const juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("yarrowby-bench-cloud", {}, false);
};

int walk (const juce::File& root)
{
    int takes = 0;

    for (const auto& folder : root.findChildFiles (juce::File::findDirectories | juce::File::ignoreHiddenFiles, false))
        for (const auto& wav : folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*.wav"))
            takes += wav.withFileExtension ("json").existsAsFile() ? 1 : 0;

    return takes;
}

void passAgainstWalk (benchmark::State& state)
{
    static StudioProcess studio;
    static Library library;
    juce::CriticalSection folders;
    yb::CloudSync cloud (library.root, folders);
    cloud.useService (studio.api, studio.token);

    // Up once, then adopted: from here on a pass has nothing to do.
    if (! cloud.pass() || ! cloud.pass() || cloud.backedUp != songCount * takesPerSong)
    {
        state.SkipWithError ("the takes did not reach the studio's cloud");
        return;
    }

    using Clock = std::chrono::steady_clock;
    int status = 0;
    const auto listing = yb::httpCall ("GET", studio.api + "/api/cloud/files", {},
                                       "Authorization: Bearer " + studio.token, status, 15000).toString();
    Clock::duration walkTime {}, ownTime {}, passTime {};

    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize (walk (library.root));
        const auto t1 = Clock::now();
        cloud.passOver (*yb::parseCloudListing (listing));
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize (cloud.pass());
        const auto t3 = Clock::now();

        walkTime += t1 - t0;
        ownTime += t2 - t1;
        passTime += t3 - t2;
        state.SetIterationTime (std::chrono::duration<double> (t3 - t0).count());
    }

    const auto ms = [&] (Clock::duration d) { return std::chrono::duration<double, std::milli> (d).count() / (double) state.iterations(); };
    state.counters["walk_ms"] = ms (walkTime);
    state.counters["own_ms"] = ms (ownTime);
    state.counters["pass_ms"] = ms (passTime);
    state.counters["ratio"] = ms (ownTime) / ms (walkTime);
    state.counters["with_listing_ratio"] = ms (passTime) / ms (walkTime);
}
} // namespace

BENCHMARK (passAgainstWalk)->UseManualTime()->Iterations (50)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
