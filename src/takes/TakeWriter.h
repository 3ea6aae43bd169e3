#pragma once
// Writes the pieces of a take into WAV files (24-bit PCM) with a JSON sidecar
// beside each. Called on the message thread only. Every touch of the disk
// happens on two threads of its own: the writer thread (folders, names,
// samples, headers) and the sync thread (fsyncs, notes, sidecars), so the
// message thread never waits on the disk except in finish() and
// waitUntilWritten(). onSaveFailed comes back on the message thread.

#include "protocol/Piece.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

namespace yb
{
class TakeWriter
{
public:
    TakeWriter();

    // beforeDiskWork runs on the writer thread before each step of disk work
    // it takes from its queue. Tests hold the writer back with it, as a disk
    // that stalls would: a stalled disk cannot be staged from a test without
    // mounting a file system of its own.
    explicit TakeWriter (std::function<void()> beforeDiskWork);

    ~TakeWriter(); // finishes the open file, as the last of the take, and waits for the disk

    TakeWriter (const TakeWriter&) = delete;
    TakeWriter& operator= (const TakeWriter&) = delete;

    // Appends a piece, beginning a new file when it does not continue the open
    // one (another take, or the beat looped or jumped). Samples before
    // position 0 are not stored. Hands the samples to the writer thread and
    // returns without waiting for the disk.
    void add (const Piece& piece); // message thread

    // Finishes the open file and begins a new one for this piece. The file
    // itself is created with its first sample, so a take that never reaches
    // position 0 leaves nothing on disk. Does not wait for the disk.
    void start (const Piece& piece); // message thread

    // Closes the open file and writes its sidecar. final false: the take goes
    // on in another file. Waits until everything handed over so far is on
    // disk, and reports any failure found on the way before it returns.
    void finish (bool final); // message thread

    // Waits until every sample handed to add() so far is in its file, with
    // the file's header counting it, and every note and sidecar asked for so
    // far is written; then reports any failure found on the way. finish()
    // does this itself; this is for a caller that reads a file still being
    // written.
    void waitUntilWritten(); // message thread

    // The audio file the writer thread has open, or an empty File.
    juce::File currentFile() const; // any thread: it reads under the lock

    // Files are numbered from 1 in the order they are begun, so that a piece
    // can name its file before the writer thread has chosen the file's name.
    // The number of the file the last piece handed to add() went into; 0
    // when that piece stored nothing.
    int lastFileNumber() const { return lastNumber; } // message thread

    // The file of that number of the take being written, once the writer
    // thread has opened it; an empty File before that, when it could not be
    // opened, and once a file of the next take has opened.
    juce::File fileNumbered (int number) const; // any thread: it reads under the lock

    // The hidden note beside a take file that is being written. It holds the
    // sidecar as known when the file opened, so that a take cut short by a
    // crash gets its sidecar back (see recoverTakes).
    static juce::File noteFor (const juce::File& wav); // any thread

    // Sidecar properties set before each take (song, songName, session,
    // source); they appear in the order they were first set. Each file takes
    // them, and the folder, as they are when its first sample is handed over.
    juce::NamedValueSet tags; // message thread

    // Where take files go: the current song's folder.
    juce::File folder; // message thread

    // Called when a take stops being saved to disk: the folder cannot be
    // created, no file can be opened, the disk is full, a sidecar cannot be
    // written, or the disk is so slow that queueSeconds of audio wait for
    // it. The rest of that take is not stored; what was written is kept, in
    // a file whose header and sidecar count exactly that. Always called on
    // the message thread: from a posted call, or from finish() and
    // waitUntilWritten().
    std::function<void()> onSaveFailed; // message thread

    // What the artist is told when onSaveFailed is called.
    static const juce::String notSavedNotice;

    // The most audio that may wait for the disk. A disk that stalls for less
    // (a drive spinning up, a busy network share) loses nothing; a crash
    // during the stall loses what is waiting.
    static constexpr double queueSeconds = 10.0;

private:
    // Where a file sits in its take and what its sidecar says: fixed when its
    // first sample is handed over.
    struct FileFacts
    {
        juce::File folder;
        juce::NamedValueSet tags;
        int32_t take = 0;
        int32_t bar = 0;
        int numChannels = 1;
        juce::int64 startSample = 0;
        double sampleRate = 48000.0;
        double tempo = 120.0;
        double startPosition = 0.0;
        int number = 0; // see lastFileNumber
    };

    // The steps of disk work, in the order the message thread asked for them.
    struct OpenFile
    {
        FileFacts facts;
    };
    struct WriteSamples
    {
        juce::AudioBuffer<float> audio;
    };
    struct CloseFile
    {
        bool ongoing = false;  // the take goes on in another file
        bool endsTake = false; // a take whose writes failed may be saved again after this
    };
    using Job = std::variant<OpenFile, WriteSamples, CloseFile>;

    // Message thread. push refuses the work, queueing none of it, when its
    // frames do not fit in the room left.
    bool push (std::vector<Job> more, juce::int64 frames = 0,
               juce::int64 room = std::numeric_limits<juce::int64>::max());
    void endFile (bool ongoing, bool endsTake);
    void queueOverflowed();
    void reportFailures();

    // Any thread: counts a failure and posts its report to the message thread.
    void noteFailure();

    // Writer thread.
    void runWriter();
    void queueForSync (std::function<void()> work);
    void perform (Job job);
    bool openFile();
    bool claimFileName();
    bool writeSamples (const juce::AudioBuffer<float>& audio);
    bool bringHeaderUpToDate();
    void closeFile (bool ongoing, bool tellFailure);
    void discardFile();
    void trimToWritten();
    juce::var sidecar (juce::int64 lengthSamples, bool ongoing) const;
    void saveFailed();
    void show (const juce::File& open);

    // Sync thread.
    void runSync();

    // Message thread: what has been handed to the writer thread.
    FileFacts next;                    // the file being begun
    bool started = false;              // a file is begun, though maybe none of it handed over
    bool handedOver = false;           // its first samples are queued, so the writer thread opens it
    std::optional<int32_t> failedTake; // the take whose remaining pieces are dropped here
    juce::int64 nextSample = 0;        // where a continuing piece starts
    int filesBegun = 0;                // numbers given so far
    int lastNumber = 0;                // see lastFileNumber

    // Set at construction, read on the writer thread.
    const std::function<void()> beforeDiskWork;

    // Set false on the message thread when the writer goes; posted reports
    // check it there before they touch the writer.
    const std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    // Between the threads. The lock is never held while the disk is touched,
    // so the message thread waits on it for no more than a queue operation.
    mutable std::mutex lock;
    std::condition_variable wake;                // the writer thread waits here for work
    std::condition_variable syncWake;            // the sync thread waits here for work
    std::condition_variable drained;             // the message thread waits here for both to be idle
    std::deque<Job> jobs;                        // under lock: for the writer thread
    std::deque<std::function<void()>> syncWork;  // under lock: for the sync thread
    juce::int64 queuedFrames = 0;                // under lock: frames in jobs and in the one being written
    bool writing = false;                        // under lock: the writer thread is performing a job
    bool syncing = false;                        // under lock: the sync thread is doing its work
    bool quit = false;                           // under lock
    int unreported = 0;                          // under lock: failures not yet told to onSaveFailed
    juce::File shown;                            // under lock: the file the writer thread has open
    std::map<int, juce::File> named;             // under lock: the files of the take last opened, by number
    int32_t namedTake = 0;                       // under lock: that take

    // Writer thread: the file on disk.
    struct SyncTarget;
    FileFacts facts;
    juce::File file;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::FileOutputStream* stream = nullptr;  // owned by writer
    std::shared_ptr<SyncTarget> syncTarget;    // the file as the sync thread forces it to the disk
    bool failed = false;                       // the current file could not be written
    std::optional<int32_t> droppedTake;        // the take whose writes failed: the rest of it is dropped
    juce::int64 samplesWritten = 0;
    juce::int64 samplesSinceSync = 0;
    juce::int64 dataStart = 0;

    // Last: they start once everything above is in place.
    std::thread writerThread; // the take files' bytes, never waiting for the disk to confirm them
    std::thread syncThread;   // fsyncs, and the notes and sidecars, which wait for the disk
};
} // namespace yb
