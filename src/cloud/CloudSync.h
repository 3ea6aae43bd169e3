#pragma once
// Cloud backup of the takes on disk, on a thread of its own ("Yarrowby
// cloud"), one run at a time: the cloud takes listing for the browser, the
// takes the artist asked to download, then a pass that uploads what the
// cloud lacks and follows sidecars changed on another computer (a take filed
// into another song there moves here too). The ledger ".cloud" in the takes
// folder remembers which sidecar text each take had when last in step.
//
// The controller (message thread) starts runs, asks for downloads and reads
// the atomics and the two shared lists; everything else is the thread's.
// Song folders are changed only while holding the lock the controller's song
// filing holds for its own changes.

#include <juce_core/juce_core.h>

#include "cloud/CloudLedger.h"
#include "cloud/CloudNames.h"
#include "songs/Songs.h"

#include <atomic>
#include <map>
#include <optional>
#include <unordered_map>

namespace yb
{
class CloudSync : private juce::Thread
{
public:
    // `folders` guards changes to the song folders under root.
    CloudSync (const juce::File& root, juce::CriticalSection& folders);
    ~CloudSync() override;

    // Starts a run against the service at apiBase with the account's token;
    // false (nothing starts) while a run is still going.
    bool start (const juce::String& apiBase, const juce::String& token);
    // Asks a run to end at its next check: a transfer under way is cancelled
    // within about a second, and the ledger is saved. Any thread.
    void askToExit();
    // askToExit, then waits up to timeoutMs for the thread to end.
    bool stop (int timeoutMs);

    // Adds take base names to the downloads wanted, oldest first, each once.
    void want (const juce::StringArray& bases);
    juce::StringArray wanted() const;
    // The `takes` array of the last cloud takes listing.
    juce::var takes() const;
    // Sentences about takes that were kept apart: two folders with one take
    // name, a cloud sidecar of another recording, a name that is no file
    // name, a move that could not be made. Cleared when a run starts.
    juce::StringArray problems() const;

    // Written by the thread, read by anyone.
    std::atomic<bool> running { false };       // a run is in progress
    std::atomic<bool> full { false };          // the last run met a full cloud (507)
    std::atomic<bool> failed { false };        // the last run could not list the cloud
    std::atomic<bool> accountChanged { false }; // set at the end of every run; the reader clears it
    std::atomic<bool> downloadFailed { false }; // a requested download failed; the reader clears it
    std::atomic<int> generation { 0 };         // counts the cloud takes listings stored
    std::atomic<int> localTakes { -1 };        // takes counted in the last pass; -1 before the first
    std::atomic<int> backedUp { 0 };           // takes confirmed in the cloud in the current or last pass

    // The steps of a run, for the thread (and for tests, which call them
    // while no run is going).
    bool pass();
    // The pass after the cloud's file listing: the upload and download
    // phases over that listing.
    void passOver (const CloudListing& listing);
    void fetchWanted();
    bool fetchOne (const juce::String& base);
    bool upload (const juce::String& name, const juce::MemoryBlock& bytes);
    juce::MemoryBlock download (const juce::String& name, juce::int64 maxBytes);
    // The object's bytes into `file`; false, with the file gone, when any
    // step fails.
    bool downloadTo (const juce::String& name, const juce::File& file, juce::int64 maxBytes);
    Ledger loadLedger() const;
    bool saveLedger (const Ledger& ledger) const;

    // Sets the service and token for the steps called without start().
    void useService (const juce::String& apiBase, const juce::String& token);

    const juce::File root;

    static constexpr int jsonTimeoutMs = 15000;
    static constexpr int storageTimeoutMs = 60000;
    static constexpr const char* ledgerName = ".cloud";

private:
    struct LocalTake
    {
        juce::File wav;
        juce::File sidecar;
    };
    using LocalTakes = std::map<juce::String, LocalTake>;

    // The modification times of the root and of every song folder. Every
    // writer of this program replaces files by renaming, so while these
    // stay the same no take, sidecar or song folder came, went or changed.
    using FolderTimes = std::map<juce::String, juce::int64>;

    // What the last pass found, while nothing has changed since.
    struct Snapshot
    {
        FolderTimes times;
        LocalTakes takes;
        juce::StringArray problems; // the walk's, reported again on every pass
    };

    // A sidecar's hash, while its file keeps its time and size.
    struct KnownSidecar
    {
        juce::int64 modified = 0; // ns
        juce::int64 size = 0;
        juce::String hash;
    };

    // How far the upload phase got with one take.
    enum class Upload
    {
        done,    // in the cloud now, or already was
        skipped, // left for another run; the phase goes on
        stopped, // the phase ends here (the service failed, or the thread must exit)
    };

    void run() override;
    bool listTakes();
    // The storage address the service hands out for the object; empty when
    // it hands out none.
    juce::String downloadUrl (const juce::String& name) const;
    bool stopping() const;
    juce::String requestText (const juce::String& method, const juce::String& path, const juce::var& body,
                              int& status) const;
    juce::var requestJson (const juce::String& method, const juce::String& path, const juce::var& body,
                           int& status) const;
    juce::MemoryBlock storage (const juce::String& method, const juce::String& url, const juce::MemoryBlock& body,
                               const juce::String& headers, int& status, juce::int64 maxBytes) const;
    FolderTimes folderTimes() const;
    LocalTakes findTakes (juce::StringArray& found);
    const LocalTakes& currentTakes();
    std::optional<juce::String> hashOf (const juce::File& sidecar, std::optional<juce::String>& text);
    Upload uploadTake (const juce::String& base, const LocalTake& take, const CloudListing& remote,
                       LedgerEntry& entry);
    Upload uploadAudio (const juce::String& base, const juce::File& wav);
    std::optional<juce::var> cloudSidecar (const juce::String& base);
    void followCloud (const juce::String& base, const LocalTake& take, juce::int64 cloudTime, LedgerEntry& entry);
    bool moveTake (const LocalTake& take, const juce::File& folder, const juce::String& text);
    bool wavExists (const juce::String& base) const;
    void report (const juce::String& problem);

    juce::CriticalSection& folders;
    Songs songs;
    std::optional<Snapshot> last;                  // the thread's
    struct PathHash
    {
        size_t operator() (const juce::String& path) const { return (size_t) path.hashCode64(); }
    };
    std::unordered_map<juce::String, KnownSidecar, PathHash> known; // the thread's; by full path
    bool changedFolders = false;                   // this pass moved or wrote a take
    bool staleCleared = false;                     // the thread's

    // The ledger as last read, with the file's time (ns) and size then.
    struct ReadLedger
    {
        juce::int64 modified = 0;
        juce::int64 size = 0;
        Ledger entries;
    };
    juce::CriticalSection ledgerLock; // guards the one below
    mutable std::optional<ReadLedger> readLedger;
    juce::String apiBase;
    juce::String token;
    std::atomic<bool> cancelled { false }; // ends a transfer under way

    juce::CriticalSection lock; // guards the three below
    juce::StringArray wantedNames;
    juce::var takesListing;
    juce::StringArray problemList;
};
} // namespace yb
