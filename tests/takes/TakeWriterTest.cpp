/*
 * Feeds pieces with a known signal to a TakeWriter and examines the WAV files, sidecars and notes
 * it leaves in a temporary folder, using sox as an independent reader. Writing happens on the
 * writer's own thread, so a test calls waitUntilWritten() to look at a take that is still open, or
 * finish() to close it, before it reads files or the failure count. The later tests make writing
 * fail, through a blocked folder or a lowered file size limit, and check that the failure is
 * reported once and what remains on disk.
 */
#include <gtest/gtest.h>

#include "support/Sox.h"
#include "support/TakePieces.h"
#include "support/TempFolder.h"
#include "takes/SafeFiles.h"
#include "takes/TakeWriter.h"

#include <csignal>
#include <sys/resource.h>

using yb::test::samplesPerBeat;
using yb::test::takePiece;

namespace
{
constexpr double oneStep = 1.0 / 4194304.0; // two steps of a 24-bit sample

class TakeWriterTest : public ::testing::Test
{
protected:
    TakeWriterTest()
    {
        writer.folder = songFolder;
        writer.tags.set ("song", "3f1c2a9e-0000-4000-8000-000000000001");
        writer.tags.set ("songName", "Demo");
        writer.tags.set ("session", "6b7e2d10-0000-4000-8000-000000000002");
        writer.tags.set ("source", "p:project-1");
        writer.onSaveFailed = [this] { ++failures; };
    }

    // Whole beats of one take, continuing from (sample, ppq), signal counted from `first`.
    void writeBeats (int32_t take, juce::int64 sample, double ppq, int beats, juce::int64 first = 0)
    {
        // Sample position, ppq and signal advance together, one beat per piece. The signal has its
        // own start because the song position can jump back while the test signal runs on, which
        // shows which part of the input ended up in which file.
        for (int b = 0; b < beats; ++b)
            writer.add (takePiece (take, sample + (juce::int64) b * samplesPerBeat, ppq + b, samplesPerBeat,
                                   first + (juce::int64) b * samplesPerBeat));
    }

    juce::var sidecarOf (const juce::String& wavName) const
    {
        return yb::readJsonObject (songFolder.getChildFile (wavName).withFileExtension ("json")).value_or (juce::var());
    }

    // The order matters: songFolder is built from temp, and members are destroyed in reverse, so
    // the writer is gone before the folder it writes to.
    yb::test::TempFolder temp;
    juce::File songFolder = temp / "Demo";
    yb::TakeWriter writer;
    int failures = 0;
};

void expectSignal (const juce::File& wav, juce::int64 first, size_t count)
{
    const auto samples = yb::test::soxSamples (wav);
    // Has to come before the loop, which would otherwise read past the end of a short file.
    ASSERT_EQ (samples.size(), count) << wav.getFileName();

    for (size_t i = 0; i < count; ++i)
        if (std::abs (samples[i] - yb::test::signalAt (first + (juce::int64) i)) > oneStep)
            FAIL() << "sample " << i << " of " << wav.getFileName() << " is " << samples[i];
}

juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;

    // Properties come back in the order they were stored, so comparing the list also checks the
    // order of keys in the sidecar. Anything but an object gives an empty list.
    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.add (property.name.toString());

    return keys;
}

// Lowers the largest file this process may write, so that writes past it fail
// as on a full disk; put back when the scope ends.
class DiskFullAfter
{
public:
    explicit DiskFullAfter (rlim_t bytes)
    {
        // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error the
        // writer can handle, so this has to happen before the limit drops.
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        ::getrlimit (RLIMIT_FSIZE, &previous);
        rlimit lowered = previous;
        // Only the soft limit changes. The hard limit stays, which lets an unprivileged process
        // raise the soft one again in the destructor. The limit covers all threads and applies to
        // each file separately.
        lowered.rlim_cur = bytes;
        ::setrlimit (RLIMIT_FSIZE, &lowered);
    }

    ~DiskFullAfter()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        // Comes after the limit is back, so that no write can meet the lowered limit with the
        // default handler in place.
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};
} // namespace

TEST_F (TakeWriterTest, TakeIsA24BitWavWithItsSidecar)
{
    writeBeats (7, 480000, 40.0, 3);
    // A last piece shorter than a beat shows that the length is counted in samples and not in
    // whole beats or pieces.
    writer.add (takePiece (7, 480000 + 3 * samplesPerBeat, 43.0, 1000, 3 * samplesPerBeat));
    writer.finish (true);

    // Bars have four beats and count from 1, so ppq 40 is the start of bar 40 / 4 + 1 = 11.
    const auto wav = songFolder.getChildFile ("take-7-bar11.wav");
    ASSERT_TRUE (wav.existsAsFile());
    EXPECT_EQ (yb::test::soxi (wav, "-b"), "24");
    EXPECT_EQ (yb::test::soxi (wav, "-e"), "Signed Integer PCM");
    EXPECT_EQ (yb::test::soxi (wav, "-r"), "48000");
    EXPECT_EQ (yb::test::soxi (wav, "-c"), "1");
    EXPECT_EQ (yb::test::soxi (wav, "-s"), juce::String (3 * samplesPerBeat + 1000));
    expectSignal (wav, 0, 3 * samplesPerBeat + 1000);

    const auto json = wav.withFileExtension ("json");
    const auto text = json.loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    // Once the CR LF pairs are removed, any CR or LF still there stood alone.
    EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n")) << "every line ends in CR LF";
    // Thirteen properties and two braces make 15 lines when each has its own.
    EXPECT_GE (juce::StringArray::fromLines (text.trim()).size(), 14) << "one property per line";

    const auto sidecar = sidecarOf ("take-7-bar11.wav");
    EXPECT_EQ (keysOf (sidecar), juce::StringArray ({ "take", "song", "songName", "session", "source", "startSample",
                                                      "startPpq", "startBar", "sampleRate", "bpm", "lengthSamples",
                                                      "wav", "ongoing" }));
    EXPECT_EQ ((int) sidecar["take"], 7);
    EXPECT_EQ (sidecar["song"].toString(), "3f1c2a9e-0000-4000-8000-000000000001");
    EXPECT_EQ (sidecar["songName"].toString(), "Demo");
    EXPECT_EQ (sidecar["source"].toString(), "p:project-1");
    EXPECT_EQ ((juce::int64) sidecar["startSample"], 480000);
    EXPECT_DOUBLE_EQ ((double) sidecar["startPpq"], 40.0);
    EXPECT_EQ ((int) sidecar["startBar"], 11);
    EXPECT_DOUBLE_EQ ((double) sidecar["sampleRate"], 48000.0);
    EXPECT_DOUBLE_EQ ((double) sidecar["bpm"], 120.0);
    EXPECT_EQ ((juce::int64) sidecar["lengthSamples"], 3 * samplesPerBeat + 1000);
    EXPECT_EQ (sidecar["wav"].toString(), "take-7-bar11.wav");
    EXPECT_FALSE ((bool) sidecar["ongoing"]);

    EXPECT_FALSE (yb::TakeWriter::noteFor (wav).exists()) << "the crash note goes once the sidecar is there";
    // Just the WAV and its JSON: no note or temporary file stays behind.
    EXPECT_EQ (songFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
    EXPECT_EQ (failures, 0);
}

TEST_F (TakeWriterTest, LoopsMakeFurtherFilesWithBracketedNames)
{
    // Take 12 starts in bar 5 (ppq 16) and the producer loops back to it twice.
    for (int pass = 0; pass < 3; ++pass)
        writeBeats (12, 384000 + pass * 1000000, 16.0, 2, pass * 2 * samplesPerBeat);
    // Each pass covers ppq 16 to 18, so the next one jumps back by two beats, and that starts a
    // new file although the take number stays 12. The start samples are 384000, 1384000 and
    // 2384000.
    writer.finish (true);

    const juce::StringArray names { "take-12-bar5.wav", "take-12-bar5 (2).wav", "take-12-bar5 (3).wav" };

    for (int pass = 0; pass < names.size(); ++pass)
    {
        SCOPED_TRACE (names[pass]);
        const auto wav = songFolder.getChildFile (names[pass]);
        ASSERT_TRUE (wav.existsAsFile());
        // The signal ran on through the loops, so the second file has to begin two beats into it
        // and the third four beats in.
        expectSignal (wav, pass * 2 * samplesPerBeat, 2 * samplesPerBeat);

        const auto sidecar = sidecarOf (names[pass]);
        EXPECT_EQ ((int) sidecar["take"], 12);
        EXPECT_EQ (sidecar["wav"].toString(), names[pass]);
        EXPECT_EQ ((juce::int64) sidecar["startSample"], 384000 + pass * 1000000);
        EXPECT_EQ ((bool) sidecar["ongoing"], pass < 2) << "only the last file ends the take";
    }

    EXPECT_TRUE (songFolder.getChildFile ("take-12-bar5 (2).json").existsAsFile());
}

TEST_F (TakeWriterTest, NextTakeClosesThePreviousOneAsFinal)
{
    writeBeats (1, 0, 0.0, 1);
    // Take 2 continues at the very sample and ppq where take 1 stopped, so the new take number
    // alone closes the first file.
    writeBeats (2, samplesPerBeat, 1.0, 1);
    // Waiting instead of finishing keeps take 2 open, which currentFile() needs below.
    writer.waitUntilWritten();
    EXPECT_FALSE ((bool) sidecarOf ("take-1-bar1.wav")["ongoing"]);
    EXPECT_EQ (writer.currentFile(), songFolder.getChildFile ("take-2-bar1.wav"));
}

TEST_F (TakeWriterTest, NothingBeforePositionZeroIsStored)
{
    // Half a beat of count-in before position 0, then one and a half beats.
    writer.add (takePiece (3, 1000, -0.5, samplesPerBeat));
    writer.add (takePiece (3, 1000 + samplesPerBeat, 0.5, samplesPerBeat, samplesPerBeat));
    writer.finish (true);

    const auto wav = songFolder.getChildFile ("take-3-bar1.wav");
    // Position 0 lies half a beat into the first piece, so that piece is cut rather than dropped:
    // its first half is missing from the file and one and a half beats remain.
    expectSignal (wav, samplesPerBeat / 2, (size_t) (samplesPerBeat * 3 / 2));

    const auto sidecar = sidecarOf ("take-3-bar1.wav");
    // The start moves with the cut. At 24000 samples per beat it is 1000 + 12000 = 13000.
    EXPECT_EQ ((juce::int64) sidecar["startSample"], 1000 + samplesPerBeat / 2);
    // The start ppq is computed from the cut, hence a tolerance instead of an exact match.
    EXPECT_NEAR ((double) sidecar["startPpq"], 0.0, 1.0e-9);
    EXPECT_EQ ((int) sidecar["startBar"], 1);
    EXPECT_EQ ((juce::int64) sidecar["lengthSamples"], samplesPerBeat * 3 / 2);
}

TEST_F (TakeWriterTest, TakeWhollyBeforePositionZeroLeavesNothing)
{
    // The two pieces span ppq -4 to -2, so no sample reaches position 0 and no file is ever
    // opened.
    writer.add (takePiece (4, 0, -4.0, samplesPerBeat));
    writer.add (takePiece (4, samplesPerBeat, -3.0, samplesPerBeat));
    EXPECT_EQ (writer.currentFile(), juce::File());
    writer.finish (true);

    EXPECT_FALSE (songFolder.exists()) << "no file, no sidecar, not even the folder";
    EXPECT_EQ (failures, 0);
}

TEST_F (TakeWriterTest, HeaderIsUpToDateWhileTheTakeIsWritten)
{
    writeBeats (5, 0, 0.0, 5); // 2.5 seconds, file still open
    writer.waitUntilWritten();
    const auto wav = writer.currentFile();
    ASSERT_TRUE (wav.existsAsFile());

    const auto readable = yb::test::soxi (wav, "-s").getLargeIntValue();
    // Of the 120000 samples written, the header has to count at least two full seconds, 96000. It
    // may trail the audio but not run ahead of it.
    EXPECT_GE (readable, 2 * 48000);
    EXPECT_LE (readable, 5 * samplesPerBeat);
    // While the take is open the note stands in for the sidecar, which appears when the file is
    // closed. Recovery after a crash depends on this pair of states.
    EXPECT_TRUE (yb::TakeWriter::noteFor (wav).existsAsFile());
    EXPECT_FALSE (wav.withFileExtension ("json").exists());
}

TEST_F (TakeWriterTest, FolderThatCannotBeCreatedIsReported)
{
    // A plain file takes the place of the parent folder, so creating Demo inside it has to fail.
    writer.folder = temp / "blocked/Demo";
    (temp / "blocked").replaceWithText ("a file where the folder should be");

    writeBeats (8, 0, 0.0, 3);
    writer.waitUntilWritten();
    EXPECT_EQ (failures, 1) << "reported once, not for every piece";
    EXPECT_EQ (writer.currentFile(), juce::File());
    writer.finish (true);

    // Changed only after finish(), so take 8 is over. The failure belongs to that take and does
    // not keep the next one from being saved.
    writer.folder = songFolder;
    writeBeats (9, 0, 0.0, 1);
    writer.finish (true);
    EXPECT_TRUE (songFolder.getChildFile ("take-9-bar1.json").existsAsFile()) << "the next take is saved again";
    EXPECT_EQ (failures, 1);
}

TEST_F (TakeWriterTest, FullDiskAtTheStartLeavesNoFile)
{
    songFolder.createDirectory();
    {
        // Ten bytes are fewer than a WAV header needs, so the very first write fails.
        DiskFullAfter limit (10);
        writeBeats (10, 0, 0.0, 2);
        writer.waitUntilWritten(); // the writer thread meets the full disk
    }
    // The disk has room again by now, yet closing the failed take must not bring back a WAV, a
    // note or a sidecar.
    writer.finish (true);

    EXPECT_EQ (failures, 1);
    EXPECT_EQ (songFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (TakeWriterTest, FullDiskMidTakeKeepsWhatWasWritten)
{
    songFolder.createDirectory();
    {
        DiskFullAfter limit (200000); // room for a little under 1.4 seconds of 24-bit mono
        // Six beats need 6 * 24000 * 3 = 432000 bytes, more than twice the limit, so the failure
        // falls in the middle of the take.
        writeBeats (11, 0, 0.0, 6);
        writer.waitUntilWritten(); // the writer thread meets the full disk
    }
    EXPECT_EQ (failures, 1);
    // This beat would fit, as the limit is lifted. Writing it would join audio from after the gap
    // directly to what was saved before it, so the writer has to discard it.
    writeBeats (11, 6 * samplesPerBeat, 6.0, 1, 6 * samplesPerBeat);
    writer.finish (true);
    EXPECT_EQ (failures, 1) << "the rest of the failed take is dropped quietly";

    const auto wav = songFolder.getChildFile ("take-11-bar1.wav");
    const auto sidecar = sidecarOf ("take-11-bar1.wav");
    const auto length = (juce::int64) sidecar["lengthSamples"];
    EXPECT_GT (length, 0);
    // 200000 bytes hold at most 66666 samples of three bytes, and the header takes some of that
    // room.
    EXPECT_LT (length, 200000 / 3);
    EXPECT_EQ (yb::test::soxi (wav, "-s"), juce::String (length)) << "the sidecar counts what the file holds";
    // What was saved is an unbroken run from the first sample, with no partial sample or noise at
    // its end.
    expectSignal (wav, 0, (size_t) length);
    EXPECT_FALSE ((bool) sidecar["ongoing"]);
    EXPECT_LE (wav.getSize(), 200000);
}
