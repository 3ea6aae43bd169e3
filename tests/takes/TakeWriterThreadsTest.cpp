#include <gtest/gtest.h>

#include "support/Sox.h"
#include "support/Studio.h"
#include "support/TakePieces.h"
#include "support/TempFolder.h"
#include "takes/SafeFiles.h"
#include "takes/TakeWriter.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <mutex>

using yb::test::samplesPerBeat;
using yb::test::takePiece;

namespace
{
// Holds the writer thread at its first step of disk work, as a disk that
// stalls would, until released. It gives up after ten seconds, so that a
// writer whose add() waits for the disk fails these tests instead of hanging.
class StalledDisk
{
public:
    void stall() // writer thread
    {
        std::unique_lock hold (lock);

        if (! releasedChanged.wait_for (hold, std::chrono::seconds (10), [this] { return released; }))
            gaveUp = released = true;
    }

    void release()
    {
        {
            const std::scoped_lock hold (lock);
            released = true;
        }

        releasedChanged.notify_all();
    }

    bool waitedInVain() const
    {
        const std::scoped_lock hold (lock);
        return gaveUp;
    }

private:
    mutable std::mutex lock;
    std::condition_variable releasedChanged;
    bool released = false; // under lock
    bool gaveUp = false;   // under lock
};

// Whole beats of one take from sample `sample`, signal counted from `first`.
void addBeats (yb::TakeWriter& writer, int32_t take, juce::int64 sample, int beats, juce::int64 first = 0)
{
    for (int b = 0; b < beats; ++b)
        writer.add (takePiece (take, sample + (juce::int64) b * samplesPerBeat, (double) b, samplesPerBeat,
                               first + (juce::int64) b * samplesPerBeat));
}

juce::var sidecarOf (const juce::File& wav)
{
    return yb::readJsonObject (wav.withFileExtension ("json")).value_or (juce::var());
}

// The file holds exactly `count` samples of the signal from `first` on, and its sidecar says so.
void expectTake (const juce::File& wav, juce::int64 first, juce::int64 count)
{
    SCOPED_TRACE (wav.getFileName());
    EXPECT_EQ ((juce::int64) sidecarOf (wav)["lengthSamples"], count);

    const auto samples = yb::test::soxSamples (wav);
    ASSERT_EQ ((juce::int64) samples.size(), count);

    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs (samples[i] - yb::test::signalAt (first + (juce::int64) i)) > 1.0 / 4194304.0)
            FAIL() << "sample " << i << " is " << samples[i];
}

// Records, for each call of onSaveFailed, whether it came on the message thread.
std::function<void()> recordThreadInto (std::vector<bool>& calls)
{
    return [&calls] { calls.push_back (juce::MessageManager::getInstance()->isThisTheMessageThread()); };
}
} // namespace

TEST (TakeWriterThreads, AddReturnsWhileTheDiskStallsAndFinishWritesEverySample)
{
    yb::test::TempFolder temp;
    const auto songFolder = temp / "Demo";
    StalledDisk disk;
    yb::TakeWriter writer ([&disk] { disk.stall(); });
    writer.folder = songFolder;
    std::vector<bool> failures;
    writer.onSaveFailed = recordThreadInto (failures);

    // Four beats of take 5, then the beat loops and two more beats begin a
    // second file, which closes the first: all while the disk stalls.
    addBeats (writer, 5, 0, 4);
    addBeats (writer, 5, 1000000, 2, 4 * samplesPerBeat);

    EXPECT_FALSE (songFolder.exists()) << "add() came back before the disk was touched";
    EXPECT_EQ (writer.currentFile(), juce::File());

    disk.release();
    writer.finish (true);
    EXPECT_FALSE (disk.waitedInVain()) << "add() waited for the stalled disk";

    const auto first = songFolder.getChildFile ("take-5-bar1.wav");
    const auto second = songFolder.getChildFile ("take-5-bar1 (2).wav");
    expectTake (first, 0, 4 * samplesPerBeat);
    expectTake (second, 4 * samplesPerBeat, 2 * samplesPerBeat);
    EXPECT_TRUE ((bool) sidecarOf (first)["ongoing"]);
    EXPECT_FALSE ((bool) sidecarOf (second)["ongoing"]);
    EXPECT_TRUE (failures.empty());
}

TEST (TakeWriterThreads, ADiskTooSlowForTheQueueIsToldOnTheMessageThreadAndKeepsWhatWasQueued)
{
    yb::test::TempFolder temp;
    const auto songFolder = temp / "Demo";
    StalledDisk disk;
    yb::TakeWriter writer ([&disk] { disk.stall(); });
    writer.folder = songFolder;
    std::vector<bool> failures;
    writer.onSaveFailed = recordThreadInto (failures);

    // Two beats more than the queue holds.
    const auto fits = (int) (yb::TakeWriter::queueSeconds * 48000.0) / samplesPerBeat;
    addBeats (writer, 6, 0, fits + 2);
    EXPECT_TRUE (failures.empty()) << "told through a posted call, not from inside add()";

    ASSERT_TRUE (yb::test::pumpUntil ([&] { return ! failures.empty(); }, 5000)) << "told while the disk still stalls";
    disk.release();
    writer.finish (true);
    EXPECT_EQ (failures, std::vector<bool> { true }) << "told once, on the message thread";

    const auto wav = songFolder.getChildFile ("take-6-bar1.wav");
    expectTake (wav, 0, (juce::int64) fits * samplesPerBeat);
    EXPECT_EQ (yb::test::soxi (wav, "-s"), juce::String (fits * samplesPerBeat)) << "the header counts it too";
    EXPECT_FALSE ((bool) sidecarOf (wav)["ongoing"]);

    addBeats (writer, 7, 0, 1);
    writer.finish (true);
    EXPECT_TRUE (songFolder.getChildFile ("take-7-bar1.json").existsAsFile()) << "the next take is saved again";
    EXPECT_EQ (failures.size(), 1u);
}

TEST (TakeWriterThreads, AFolderThatCannotBeWrittenIsToldOnTheMessageThread)
{
    yb::test::TempFolder temp;
    (temp / "blocked").replaceWithText ("a file where the folder should be");
    yb::TakeWriter writer;
    writer.folder = temp / "blocked/Demo";
    std::vector<bool> failures;
    writer.onSaveFailed = recordThreadInto (failures);

    addBeats (writer, 8, 0, 3);
    EXPECT_TRUE (failures.empty()) << "the writer thread finds the failure, later";

    ASSERT_TRUE (yb::test::pumpUntil ([&] { return ! failures.empty(); }, 5000)) << "told without waiting for finish()";
    writer.finish (true);
    EXPECT_EQ (failures, std::vector<bool> { true }) << "told once, on the message thread";
}
