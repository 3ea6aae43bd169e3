/*
 * Checks that recoverTakes() gives a WAV its JSON sidecar back after the recording ended without
 * one. One test kills a real recording process and compares what it left on disk with the count it
 * last reported; the other deletes the sidecar of a finished take and puts files beside it that
 * have to stay untouched. In both, the result of recoverTakes() is the number of takes rebuilt.
 */
#include <gtest/gtest.h>

#include "support/Sox.h"
#include "support/TakePieces.h"
#include "support/TempFolder.h"
#include "takes/SafeFiles.h"
#include "takes/TakeRecovery.h"
#include "takes/TakeWriter.h"

using yb::test::samplesPerBeat;

namespace
{
juce::var sidecarOf (const juce::File& wav)
{
    // A missing or unreadable sidecar gives a void var, whose properties read as empty or zero, so
    // value checks fail instead of crashing.
    return yb::readJsonObject (wav.withFileExtension ("json")).value_or (juce::var());
}

// Runs the recording child until it reports at least `samples`; returns the
// last count it reported before it was killed.
juce::int64 recordThenKill (const juce::File& folder, juce::int64 samples)
{
    juce::ChildProcess child;
    EXPECT_TRUE (child.start (juce::StringArray { YB_TAKE_RECORDER_CHILD, folder.getFullPathName() },
                              juce::ChildProcess::wantStdOut));
    juce::String pending;
    juce::int64 reported = 0;
    char buffer[256];

    // Blocks on the child's output until the count is high enough. If the child ends early the
    // loop stops too, and the caller sees the shortfall in the returned count.
    while (reported < samples)
    {
        const auto got = child.readProcessOutput (buffer, sizeof (buffer));

        if (got <= 0)
            break; // the child ended by itself

        // A read can end in the middle of a number, so the unfinished line stays in pending until
        // its newline arrives. Of several complete lines the last one wins.
        pending += juce::String::fromUTF8 (buffer, got);

        while (pending.containsChar ('\n'))
        {
            reported = pending.upToFirstOccurrenceOf ("\n", false, false).getLargeIntValue();
            pending = pending.fromFirstOccurrenceOf ("\n", false, false);
        }
    }

    EXPECT_TRUE (child.kill()); // SIGKILL: no destructor, no final header
    // The files may be examined only once the process is really gone.
    EXPECT_TRUE (child.waitForProcessToFinish (10000));
    return reported;
}
} // namespace

TEST (TakeRecovery, KilledRecordingLeavesAPlayableTakeThatGetsItsSidecarBack)
{
    yb::test::TempFolder root;
    const auto folder = root / "Demo";
    // 164000 samples, a little under three and a half seconds, so the kill comes well after the
    // first seconds have been written.
    const auto reported = recordThenKill (folder, 3 * 48000 + 20000);
    ASSERT_GE (reported, 3 * 48000 + 20000);

    const auto wav = folder.getChildFile ("take-21-bar1.wav");
    ASSERT_TRUE (wav.existsAsFile());
    EXPECT_FALSE (wav.withFileExtension ("json").exists());

    // sox takes the length from the header, which may lag behind the audio. With 164000 samples
    // reported, at least 116000 have to be readable.
    const auto readable = yb::test::soxi (wav, "-s").getLargeIntValue();
    EXPECT_GE (readable, reported - 48000) << "all but at most the last second";
    EXPECT_EQ (yb::test::soxi (wav, "-b"), "24");

    const auto samples = yb::test::soxSamples (wav);
    ASSERT_EQ ((juce::int64) samples.size(), readable);
    // The tolerance is two steps of a 24-bit sample. FAIL leaves the test at the first bad sample,
    // so one fault does not print thousands of lines.
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs (samples[i] - yb::test::signalAt ((juce::int64) i)) > 1.0 / 4194304.0)
            FAIL() << "sample " << i << " is " << samples[i];

    EXPECT_EQ (yb::recoverTakes (root.get()), 1);
    EXPECT_TRUE (wav.existsAsFile()) << "kept";
    EXPECT_FALSE (yb::TakeWriter::noteFor (wav).exists());

    // The start sample and the session are not in the file name; they survive because the note
    // beside the WAV held them until recovery.
    const auto sidecar = sidecarOf (wav);
    EXPECT_EQ ((int) sidecar["take"], 21);
    EXPECT_EQ (sidecar["song"].toString(), "song-id");
    EXPECT_EQ (sidecar["session"].toString(), "session-id");
    EXPECT_EQ (sidecar["source"].toString(), "p:project");
    EXPECT_EQ ((juce::int64) sidecar["startSample"], 96000);
    EXPECT_DOUBLE_EQ ((double) sidecar["startPpq"], 2.0);
    EXPECT_EQ ((int) sidecar["startBar"], 1);
    EXPECT_DOUBLE_EQ ((double) sidecar["sampleRate"], 48000.0);
    EXPECT_EQ ((juce::int64) sidecar["lengthSamples"], readable);
    EXPECT_EQ (sidecar["wav"].toString(), "take-21-bar1.wav");
    EXPECT_FALSE ((bool) sidecar["ongoing"]);

    EXPECT_EQ (yb::recoverTakes (root.get()), 0) << "a second start finds nothing to do";
}

TEST (TakeRecovery, OnlyTakeFilesWithoutSidecarsAreRebuilt)
{
    yb::test::TempFolder root;
    const auto folder = root / "Demo";
    folder.createDirectory();
    // The writer below gets no tags, so this is the only place the song's id can come from.
    folder.getChildFile (".song").replaceWithText ("{\"id\": \"song-7\", \"sources\": [], \"used\": 0}");

    yb::TakeWriter writer;
    writer.folder = folder;
    for (int take : { 3, 4 })
    {
        writer.add (yb::test::takePiece (take, 0, 4.0, samplesPerBeat));
        writer.finish (true);
    }

    // Take 3 lost its sidecar and its note; take 4 is complete; the artist
    // put a recording of their own beside them.
    const auto lost = folder.getChildFile ("take-3-bar2.wav");
    // finish() has already removed the note, so the rebuilt sidecar has to draw on the file name,
    // the audio, the .song file and the folder.
    lost.withFileExtension ("json").deleteFile();
    const auto complete = folder.getChildFile ("take-4-bar2.json");
    const auto completeText = complete.loadFileAsString();
    const auto ownRecording = folder.getChildFile ("vocals.wav");
    // The contents equal those of the lost take, so only the name tells the two apart.
    lost.copyFileTo (ownRecording);

    EXPECT_EQ (yb::recoverTakes (root.get()), 1);

    // Take 3 and bar 2 match the file name, song-7 comes from .song, and Demo is the name of the
    // folder.
    const auto sidecar = sidecarOf (lost);
    EXPECT_EQ ((int) sidecar["take"], 3);
    EXPECT_EQ ((int) sidecar["startBar"], 2);
    EXPECT_EQ (sidecar["song"].toString(), "song-7");
    EXPECT_EQ (sidecar["songName"].toString(), "Demo");
    EXPECT_EQ ((juce::int64) sidecar["lengthSamples"], samplesPerBeat);
    EXPECT_FALSE ((bool) sidecar["ongoing"]);

    EXPECT_EQ (complete.loadFileAsString(), completeText);
    EXPECT_TRUE (ownRecording.existsAsFile());
    EXPECT_FALSE (ownRecording.withFileExtension ("json").exists()) << "not a take of ours";
}
