#include "takes/TakeWriter.h"

#include "takes/SafeFiles.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <limits>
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

// Frames that may wait for the disk at this rate. A rate that is no rate
// sets no limit here: opening the file refuses it.
juce::int64 roomAt (double sampleRate)
{
    const auto frames = TakeWriter::queueSeconds * sampleRate;
    return frames > 0.0 && frames < 1.0e15 ? (juce::int64) frames : std::numeric_limits<juce::int64>::max();
}
} // namespace

const juce::String TakeWriter::notSavedNotice {
    "This take isn't being saved to disk: make some room on the disk, or check that the takes folder can be written to."
};

TakeWriter::TakeWriter() : TakeWriter (std::function<void()>()) {}

TakeWriter::TakeWriter (std::function<void()> beforeDiskWorkIn) : beforeDiskWork (std::move (beforeDiskWorkIn))
{
    writerThread = std::thread ([this] { runWriter(); });
    syncThread = std::thread ([this] { runSync(); });
}

TakeWriter::~TakeWriter()
{
    // The owner is going away too: nobody is left to tell.
    *alive = false;
    onSaveFailed = nullptr;
    finish (true);

    {
        const std::scoped_lock hold (lock);
        quit = true;
    }

    wake.notify_one();
    syncWake.notify_one();
    writerThread.join();
    syncThread.join();
}

//==============================================================================
// Message thread: decides where files begin and end, and hands the work over.

void TakeWriter::add (const Piece& piece)
{
    lastNumber = 0;

    if (failedTake == piece.take)
        return;

    const bool continues = started && piece.take == next.take && piece.startSample == nextSample
                        && piece.sampleRate == next.sampleRate && piece.audio.getNumChannels() == next.numChannels;

    if (! continues)
        start (piece);

    const auto n = piece.audio.getNumSamples();
    const auto skip = samplesBeforeZero (piece);

    if (skip < n)
    {
        std::vector<Job> work;

        if (! handedOver)
        {
            const auto beatsPerSample = piece.bpm / (piece.sampleRate * 60.0);
            next.startSample = piece.startSample + skip;
            next.startPosition = std::max (skip * beatsPerSample + piece.ppq, 0.0);
            next.folder = folder;
            next.tags = tags;
            next.number = ++filesBegun;
            work.emplace_back (OpenFile { next });
        }

        // A copy, so the caller's buffer is free again at once.
        WriteSamples samples { juce::AudioBuffer<float> (next.numChannels, n - skip) };

        for (int channel = 0; channel < next.numChannels; ++channel)
            samples.audio.copyFrom (channel, 0, piece.audio, channel, skip, n - skip);

        work.emplace_back (std::move (samples));

        if (! push (std::move (work), n - skip, roomAt (next.sampleRate)))
            return queueOverflowed();

        handedOver = true;
        lastNumber = next.number;
    }

    nextSample += n;
}

void TakeWriter::start (const Piece& piece)
{
    endFile (piece.take == next.take, piece.take != next.take);

    started = true;
    next.take = piece.take;
    next.startSample = nextSample = piece.startSample;
    next.bar = std::max (piece.bar, 0);
    next.startPosition = piece.ppq;
    next.sampleRate = piece.sampleRate;
    next.tempo = piece.bpm;
    next.numChannels = piece.audio.getNumChannels();
}

void TakeWriter::finish (bool final)
{
    endFile (! final, final);
    waitUntilWritten();
}

void TakeWriter::waitUntilWritten()
{
    {
        std::unique_lock hold (lock);
        drained.wait (hold, [this] { return jobs.empty() && ! writing && syncWork.empty() && ! syncing; });
    }

    reportFailures();
}

juce::File TakeWriter::currentFile() const
{
    const std::scoped_lock hold (lock);
    return shown;
}

juce::File TakeWriter::fileNumbered (int number) const
{
    const std::scoped_lock hold (lock);
    const auto found = named.find (number);
    return found != named.end() ? found->second : juce::File();
}

juce::File TakeWriter::noteFor (const juce::File& wav)
{
    return wav.getSiblingFile ("." + wav.getFileName() + ".pending");
}

void TakeWriter::endFile (bool ongoing, bool endsTake)
{
    if (endsTake)
        failedTake.reset();

    // Queued even when nothing of the file was handed over: the writer thread
    // learns from it that a take whose writes failed has ended.
    push ({ CloseFile { ongoing, endsTake } });
    started = false;
    handedOver = false;
}

void TakeWriter::queueOverflowed()
{
    // The disk has fallen queueSeconds behind. What is queued still reaches
    // the file, which then ends as after a failed write: its header and
    // sidecar count just that, and the rest of the take is dropped here.
    failedTake = next.take;
    endFile (false, false);
    noteFailure();
}

void TakeWriter::reportFailures()
{
    int count = 0;

    {
        const std::scoped_lock hold (lock);
        count = std::exchange (unreported, 0);
    }

    for (; count > 0; --count)
        if (onSaveFailed)
            onSaveFailed();
}

bool TakeWriter::push (std::vector<Job> more, juce::int64 frames, juce::int64 room)
{
    {
        const std::scoped_lock hold (lock);

        if (frames > room - queuedFrames)
            return false;

        queuedFrames += frames;

        for (auto& job : more)
            jobs.push_back (std::move (job));
    }

    wake.notify_one();
    return true;
}

//==============================================================================
// Any thread.

void TakeWriter::noteFailure()
{
    {
        const std::scoped_lock hold (lock);
        ++unreported;
    }

    // Without a message loop (a tool, a test's child process) nothing is
    // posted, and finish() reports the failure.
    juce::MessageManager::callAsync ([this, alive = alive]
    {
        if (*alive)
            reportFailures();
    });
}

//==============================================================================
// The two threads of our own, and why.
//
// Not AudioFormatWriter::ThreadedWriter: that one moves only the sample
// writes off the caller's thread, so opening a file (claiming its name, the
// crash note and its fsync) and closing it (the final header, the sidecar and
// its fsync) would stay on the message thread, inside add() whenever the beat
// loops. It also never fsyncs, ignores a failed write, and drops samples
// quietly when its buffer is full. Our queue carries the opening and closing
// of files in order with the samples, every failure is seen, and a queue that
// is full is reported.
//
// The writer thread puts the take file's bytes into the system's cache and
// never waits for the disk to confirm them: each piece is followed by a fresh
// header, so a killed process loses only what is still queued. The sync thread
// does the waiting: the take file's fsync once a second of audio, and the
// notes and sidecars, each of which is an fsync too. While other programs
// write, one fsync can take a quarter of a second; a writer thread waiting
// through it would leave that much audio queued, for a kill to lose.

void TakeWriter::runWriter()
{
    juce::Thread::setCurrentThreadName ("Yarrowby takes");
    std::unique_lock hold (lock);

    for (;;)
    {
        wake.wait (hold, [this] { return quit || ! jobs.empty(); });

        if (jobs.empty())
            return;

        auto job = std::move (jobs.front());
        jobs.pop_front();
        writing = true;
        hold.unlock();

        const auto* samples = std::get_if<WriteSamples> (&job);
        const auto frames = samples != nullptr ? (juce::int64) samples->audio.getNumSamples() : juce::int64 { 0 };

        if (beforeDiskWork)
            beforeDiskWork();

        perform (std::move (job)); // freed there, before the lock is taken again
        hold.lock();
        queuedFrames -= frames;
        writing = false;

        if (jobs.empty())
            drained.notify_all();
    }
}

void TakeWriter::runSync()
{
    juce::Thread::setCurrentThreadName ("Yarrowby fsync");
    std::unique_lock hold (lock);

    for (;;)
    {
        syncWake.wait (hold, [this] { return quit || ! syncWork.empty(); });

        if (syncWork.empty())
            return;

        auto work = std::move (syncWork.front());
        syncWork.pop_front();
        syncing = true;
        hold.unlock();

        work();
        work = nullptr; // what it holds goes before the lock is taken again
        hold.lock();
        syncing = false;

        if (syncWork.empty())
            drained.notify_all();
    }
}

void TakeWriter::queueForSync (std::function<void()> work)
{
    {
        const std::scoped_lock hold (lock);
        syncWork.push_back (std::move (work));
    }

    syncWake.notify_one();
}

//==============================================================================
// Writer thread: the take files themselves.

// A descriptor of the take file of its own for the sync thread: an fsync
// forces the file to the disk whichever descriptor wrote it, and the writer's
// stream is not to be touched from another thread.
struct TakeWriter::SyncTarget
{
    explicit SyncTarget (const juce::File& file)
        : fd (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC))
    {
    }

    ~SyncTarget()
    {
        if (fd >= 0)
            ::close (fd);
    }

    SyncTarget (const SyncTarget&) = delete;
    SyncTarget& operator= (const SyncTarget&) = delete;

    // Sync thread. A failed fsync means the disk lost some of what it was given.
    bool sync()
    {
        asked = false;

        if (::fsync (fd) == 0)
            return true;

        refused = true;
        return false;
    }

    const int fd;
    std::atomic<bool> asked { false };   // set by the writer thread, cleared by the sync thread
    std::atomic<bool> refused { false }; // set by the sync thread, read by the writer thread
};

void TakeWriter::perform (Job job)
{
    if (auto* open = std::get_if<OpenFile> (&job))
    {
        if (droppedTake == open->facts.take)
            return;

        jassert (writer == nullptr); // every file is closed before the next opens
        facts = std::move (open->facts);
        samplesWritten = 0;
        samplesSinceSync = 0;

        if (! openFile())
        {
            droppedTake = facts.take;
            noteFailure();
        }
    }
    else if (auto* samples = std::get_if<WriteSamples> (&job))
    {
        // Without a file, opening it or an earlier write failed: the rest of
        // the take is dropped.
        if (writer != nullptr && ! writeSamples (samples->audio))
            saveFailed();
    }
    else if (auto* close = std::get_if<CloseFile> (&job))
    {
        if (close->endsTake)
            droppedTake.reset();

        closeFile (close->ongoing, true);
    }
}

bool TakeWriter::openFile()
{
    if (facts.numChannels <= 0 || ! (facts.sampleRate > 0.0) || ! facts.folder.createDirectory().wasOk()
        || ! claimFileName())
        return false;

    // A help for later, not a condition.
    queueForSync ([note = noteFor (file), content = sidecar (0, false)] { writeJsonFile (note, content); });

    // Unbuffered: every write that returns has reached the system, so a
    // failed write is seen at once and the header never counts lost samples.
    auto out = std::make_unique<juce::FileOutputStream> (file, 0);
    std::unique_ptr<juce::AudioFormatWriter> created;

    if (out->openedOk())
        created.reset (juce::WavAudioFormat().createWriterFor (out.get(), facts.sampleRate,
                                                               (unsigned int) facts.numChannels, bitsPerSample, {}, 0));

    if (created == nullptr)
    {
        out.reset();
        discardFile();
        return false;
    }

    stream = out.release();
    writer = std::move (created);
    dataStart = stream->getPosition();
    syncTarget = std::make_shared<SyncTarget> (file);

    if (! stream->getStatus().wasOk() || file.getSize() != dataStart || syncTarget->fd < 0)
    {
        discardFile();
        return false;
    }

    show (file);

    {
        // Only the take being written is asked about: its numbers, not the
        // run's, are kept.
        const std::scoped_lock hold (lock);
        if (! named.empty() && namedTake != facts.take)
            named.clear();
        namedTake = facts.take;
        named[facts.number] = file;
    }

    return true;
}

bool TakeWriter::claimFileName()
{
    const auto base = "take-" + juce::String (facts.take) + "-bar" + juce::String (facts.bar + 1);

    for (int number = 1; number <= mostNames; ++number)
    {
        const auto name = number == 1 ? base : base + " (" + juce::String (number) + ")";
        const auto candidate = facts.folder.getChildFile (name + ".wav");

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

bool TakeWriter::writeSamples (const juce::AudioBuffer<float>& audio)
{
    const auto n = audio.getNumSamples();
    const auto block = std::max (1, writeBlock / facts.numChannels);

    for (int from = 0; from < n;)
    {
        const auto count = std::min (n - from, block);

        if (! writer->writeFromAudioSampleBuffer (audio, from, count))
            return false;

        samplesWritten += count;
        samplesSinceSync += count;
        from += count;
    }

    return bringHeaderUpToDate();
}

bool TakeWriter::bringHeaderUpToDate()
{
    // Rewritten after every piece: a few bytes into the system's cache, and
    // all a killed process needs to leave a file that plays to the end of
    // what was written.
    if (! writer->flush() || ! stream->getStatus().wasOk() || syncTarget->refused)
        return false;

    // To the disk itself, for a power loss, once a second of audio; a sync
    // still waiting for the disk covers what came since.
    if (samplesSinceSync >= std::max<juce::int64> (1, (juce::int64) facts.sampleRate))
    {
        samplesSinceSync = 0;

        if (! syncTarget->asked.exchange (true))
            queueForSync ([target = syncTarget] { target->sync(); });
    }

    return true;
}

void TakeWriter::closeFile (bool ongoing, bool tellFailure)
{
    if (writer == nullptr)
        return;

    writer.reset(); // writes the final header
    stream = nullptr;
    show ({});

    if (samplesWritten == 0)
        return discardFile();

    if (failed)
        trimToWritten();

    // The sidecar says the file is whole, so it follows the file to the disk.
    // Without a sidecar the note stays, for the next start to rebuild it.
    queueForSync ([this, tellFailure, target = std::move (syncTarget), wav = file,
                   content = sidecar (samplesWritten, ongoing)]
    {
        const bool synced = target->sync();
        const bool saved = writeJsonFile (wav.withFileExtension ("json"), content);

        if (saved)
            noteFor (wav).deleteFile();

        if ((! synced || ! saved) && tellFailure)
            noteFailure();
    });

    file = juce::File();
}

void TakeWriter::discardFile()
{
    writer.reset();
    stream = nullptr;
    syncTarget = nullptr;
    file.deleteFile();
    queueForSync ([note = noteFor (file)] { note.deleteFile(); }); // behind the note's writing
    file = juce::File();
    show ({});
}

void TakeWriter::trimToWritten()
{
    const auto bytes = samplesWritten * facts.numChannels * bytesPerSample;
    ::truncate (file.getFullPathName().toRawUTF8(), (off_t) (dataStart + bytes + (bytes & 1)));
}

juce::var TakeWriter::sidecar (juce::int64 lengthSamples, bool ongoing) const
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("take", facts.take);

    for (const auto& tag : facts.tags)
        object->setProperty (tag.name, tag.value);

    object->setProperty ("startSample", facts.startSample);
    object->setProperty ("startPpq", facts.startPosition);
    object->setProperty ("startBar", facts.bar + 1);
    object->setProperty ("sampleRate", facts.sampleRate);
    object->setProperty ("bpm", facts.tempo);
    object->setProperty ("lengthSamples", lengthSamples);
    object->setProperty ("wav", file.getFileName());
    object->setProperty ("ongoing", ongoing);
    return juce::var (object);
}

void TakeWriter::saveFailed()
{
    // What reached the disk is kept, with a sidecar that counts only it.
    failed = true;
    droppedTake = facts.take;
    closeFile (false, false); // the failure is told once, here
    failed = false;
    noteFailure();
}

void TakeWriter::show (const juce::File& open)
{
    const std::scoped_lock hold (lock);
    shown = open;
}
} // namespace yb
