/*
 * Keeps the takes under the root folder in step with the cloud, on a thread of its own. A run
 * fetches the service's take listing, downloads the takes asked for, then makes one pass: it lists
 * the cloud's files, uploads what is missing or edited here, and follows sidecars that changed
 * there. The ledger links the two sides: a local edit shows in the hash, a cloud edit in the
 * upload time. `lock` guards the lists shared with callers, `folders` is held while song folders
 * are chosen or tidied and sidecars replaced, and no transfer runs under either.
 */
#include "cloud/CloudSync.h"

#include "base/Config.h"
#include "base/Json.h"
#include "cloud/TakeFlac.h"
#include "platform/HttpCall.h"
#include "takes/SafeFiles.h"

#include <sys/stat.h>

namespace yb
{
namespace
{
// The leading dot makes these hidden files, which sortedChildren skips; passOver finds leftovers
// by the two prefixes.
constexpr const char* uploadPrefix = ".upload-";
constexpr const char* downloadPrefix = ".download-";
constexpr const char* transferSuffix = ".flac.tmp";
constexpr const char* noCache = "Cache-Control: no-cache";

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();

    for (const auto& [key, value] : properties)
        o->setProperty (key, value);

    return juce::var (o);
}

juce::MemoryBlock utf8 (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

juce::String sidecarName (const juce::String& base)
{
    return base + ".json";
}

juce::String audioName (const juce::String& base)
{
    return base + ".flac";
}

// A sidecar of ours is a small JSON object; anything larger is no sidecar.
// Equal entries, those without a hash aside (they are never written).
bool sameLedger (const Ledger& a, const Ledger& b)
{
    // Looking one way would miss a difference: if `a` gained an entry, `a` still contains all of
    // `b`, but `b` no longer contains `a`. Entries without a hash must not count, because passOver
    // creates one for each take it looks up, and that alone is no reason to write the file.
    const auto contains = [] (const Ledger& outer, const Ledger& inner)
    {
        for (const auto& [name, entry] : inner)
        {
            if (entry.hash.isEmpty())
                continue;

            const auto at = outer.find (name);

            if (at == outer.end() || at->second.hash != entry.hash || at->second.uploaded != entry.uploaded)
                return false;
        }

        return true;
    };

    return contains (a, b) && contains (b, a);
}

// A file's modification time (ns) and size from one look at it; nothing
// when it is not there.
std::optional<std::pair<juce::int64, juce::int64>> timeAndSize (const juce::File& file)
{
    struct stat info {};

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;

   #if JUCE_MAC
    const auto& modified = info.st_mtimespec;
   #else
    const auto& modified = info.st_mtim;
   #endif
    // The cast comes before the multiplication so that the sum is done in 64 bits: 2 s and 5 ns
    // give 2000000005.
    return std::pair { (juce::int64) modified.tv_sec * 1000000000 + modified.tv_nsec, (juce::int64) info.st_size };
}

std::optional<juce::String> sidecarText (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > maxJsonBytes)
        return std::nullopt;

    return file.loadFileAsString();
}

juce::Array<juce::File> sortedChildren (const juce::File& folder, int what, const juce::String& pattern = "*")
{
    auto found = folder.findChildFiles (what | juce::File::ignoreHiddenFiles, false, pattern);
    found.sort();
    return found;
}
} // namespace

CloudSync::CloudSync (const juce::File& rootFolder, juce::CriticalSection& songFolders)
    : juce::Thread ("Yarrowby cloud"),
      root (rootFolder),
      folders (songFolders),
      songs (rootFolder)
{
}

CloudSync::~CloudSync()
{
    stop (20000);
}

bool CloudSync::start (const juce::String& base, const juce::String& accessToken)
{
    if (running || isThreadRunning())
        return false;

    // The address and token are set before the thread starts, since it reads them without a lock.
    // `cancelled` must be cleared because an earlier stop leaves it set. `running` goes up before
    // startThread: set afterwards, it could overwrite the false that a very short run had already
    // stored.
    useService (base, accessToken);
    cancelled = false;
    running = true;

    if (! startThread())
    {
        running = false;
        return false;
    }

    return true;
}

void CloudSync::useService (const juce::String& base, const juce::String& accessToken)
{
    apiBase = base;
    token = accessToken;
}

// Two signals for two kinds of waiting: the thread's own loops and conversions see either through
// stopping(), while a transfer in progress watches `cancelled` through its HttpLimits.
void CloudSync::askToExit()
{
    signalThreadShouldExit();
    cancelled = true;
}

bool CloudSync::stop (int timeoutMs)
{
    askToExit();
    // Every wait of the thread is a transfer that the cancel ends, or a
    // block of a conversion that checks between blocks: it ends well inside
    // the time-out, and is never killed in the middle of a write.
    return stopThread (timeoutMs);
}

void CloudSync::want (const juce::StringArray& bases)
{
    const juce::ScopedLock held (lock);

    for (const auto& base : bases)
        wantedNames.addIfNotAlreadyThere (base);
}

juce::StringArray CloudSync::wanted() const
{
    const juce::ScopedLock held (lock);
    return wantedNames;
}

juce::var CloudSync::takes() const
{
    const juce::ScopedLock held (lock);
    return takesListing;
}

juce::StringArray CloudSync::problems() const
{
    const juce::ScopedLock held (lock);
    return problemList;
}

void CloudSync::report (const juce::String& problem)
{
    const juce::ScopedLock held (lock);
    problemList.addIfNotAlreadyThere (problem);
}

bool CloudSync::stopping() const
{
    return threadShouldExit() || cancelled;
}

void CloudSync::run()
{
    full = false;
    failed = false;
    {
        const juce::ScopedLock held (lock);
        problemList.clear();
    }

    // A failed listing does not hold back the downloads or the pass; it just marks the run as
    // failed. Wanted takes come before the pass so that their fresh ledger entries are completed
    // by it, and the second fetch picks up names added while the pass ran.
    const bool listed = listTakes();
    fetchWanted();
    const bool passed = pass();
    failed = ! (listed && passed);
    fetchWanted();

    // Set before `running` drops, so the change is already marked when the run shows as over.
    accountChanged = true;
    running = false;
}

// ------------------------------------------------------------------ service

juce::var CloudSync::requestJson (const juce::String& method, const juce::String& path, const juce::var& body,
                                  int& status) const
{
    // Text that does not parse gives a void value, on which a key lookup is void too, so callers
    // can test the status and the key they need.
    const auto parsed = parseJson (requestText (method, path, body, status));
    return parsed ? *parsed : juce::var();
}

juce::String CloudSync::requestText (const juce::String& method, const juce::String& path, const juce::var& body,
                                     int& status) const
{
    const auto bytes = body.isVoid() ? juce::MemoryBlock() : utf8 (juce::JSON::toString (body, true, 15));
    HttpLimits limits;
    limits.maxBodyBytes = httpJsonBodyBytes;
    limits.cancelled = &cancelled;

    // The access token goes out with calls to the service alone; storage() sends just the headers
    // its caller gives, without the token.
    const auto answer = httpCall (method, apiBase + path, bytes,
                                  "Content-Type: application/json\r\nAuthorization: Bearer " + token, status,
                                  jsonTimeoutMs, limits);
    return decodeUtf8 (answer);
}

juce::MemoryBlock CloudSync::storage (const juce::String& method, const juce::String& url,
                                      const juce::MemoryBlock& body, const juce::String& headers, int& status,
                                      juce::int64 maxBytes) const
{
    HttpLimits limits;
    limits.maxBodyBytes = maxBytes;
    limits.cancelled = &cancelled;
    return httpCall (method, url, body, headers, status, storageTimeoutMs, limits);
}

bool CloudSync::listTakes()
{
    int status = 0;
    const auto answer = requestJson ("GET", "/api/cloud/takes", {}, status);

    // On failure the previous listing and generation stand. The generation rises after the new
    // listing is stored, so whoever sees the new number can fetch the listing that belongs to it.
    if (status != 200)
        return false;

    {
        const juce::ScopedLock held (lock);
        takesListing = answer["takes"].isArray() ? answer["takes"] : juce::var (juce::Array<juce::var>());
    }

    ++generation;
    return true;
}

// Three steps, each needing the one before: the service is told name and size and answers with a
// URL, the bytes are PUT there, and "done" confirms them to the service. A failure at any step
// gives false, so an unconfirmed file counts as not uploaded. Status 507, insufficient storage,
// also sets `full`.
bool CloudSync::upload (const juce::String& name, const juce::MemoryBlock& bytes)
{
    int status = 0;
    const auto answer = requestJson ("POST", "/api/cloud/upload",
                                     object ({ { "name", name }, { "size", (juce::int64) bytes.getSize() } }), status);

    if (status == 507)
        full = true;
    if (status != 200 || ! answer["url"].isString())
        return false;

    storage ("PUT", answer["url"].toString(), bytes, "Content-Type: application/octet-stream", status,
             httpJsonBodyBytes);

    if (status < 200 || status > 299)
        return false;

    requestJson ("POST", "/api/cloud/done", object ({ { "name", name } }), status);
    return status == 200;
}

juce::String CloudSync::downloadUrl (const juce::String& name) const
{
    int status = 0;
    const auto answer = requestJson ("GET", "/api/cloud/download?name=" + juce::URL::addEscapeChars (name, true),
                                     {}, status);
    return status == 200 && answer["url"].isString() ? answer["url"].toString() : juce::String();
}

// An empty block stands for a failure of any kind; parseSidecar turns it into nothing, so callers
// need no check of their own.
juce::MemoryBlock CloudSync::download (const juce::String& name, juce::int64 maxBytes)
{
    const auto url = downloadUrl (name);

    if (url.isEmpty())
        return {};

    int status = 0;
    auto bytes = storage ("GET", url, {}, noCache, status, maxBytes);
    return status == 200 ? bytes : juce::MemoryBlock();
}

bool CloudSync::downloadTo (const juce::String& name, const juce::File& file, juce::int64 maxBytes)
{
    const auto url = downloadUrl (name);

    if (url.isEmpty())
        return false;

    HttpLimits limits;
    limits.maxBodyBytes = maxBytes;
    limits.cancelled = &cancelled;
    return httpDownload (url, noCache, file, storageTimeoutMs, limits);
}

// ------------------------------------------------------------------- ledger

Ledger CloudSync::loadLedger() const
{
    const auto file = root.getChildFile (ledgerName);
    const auto seen = timeAndSize (file);

    if (! seen || seen->second > maxJsonBytes)
        return {};

    // Read again only when the file changed since it was last read here.
    const juce::ScopedLock held (ledgerLock);

    // The time and size were taken before the read, so if the file changes in between, the stored
    // stamp is the older one and the next call reads again. Text that is no ledger is remembered
    // as an empty one.
    if (! readLedger || readLedger->modified != seen->first || readLedger->size != seen->second)
        readLedger = ReadLedger { seen->first, seen->second,
                                  parseLedger (file.loadFileAsString()).value_or (Ledger {}) };

    return readLedger->entries;
}

bool CloudSync::saveLedger (const Ledger& ledger) const
{
    return root.createDirectory() && replaceFileContent (root.getChildFile (ledgerName), ledgerText (ledger));
}

// ---------------------------------------------------------------- downloads

void CloudSync::fetchWanted()
{
    while (! stopping())
    {
        juce::String base;
        {
            const juce::ScopedLock held (lock);

            if (wantedNames.isEmpty())
                return;

            base = wantedNames[0];
        }

        // The lock is not held during the fetch, so want() and wanted() need not wait for a
        // download. The name stays in the list meanwhile, which keeps a repeated request from
        // adding it twice. It is removed after a failure as well, or this loop would take the same
        // name again without end.
        if (! fetchOne (base))
            downloadFailed = true;

        const juce::ScopedLock held (lock);
        wantedNames.removeString (base);
    }
}

bool CloudSync::wavExists (const juce::String& base) const
{
    const auto name = base + ".wav";

    if (root.getChildFile (name).existsAsFile())
        return true;

    for (const auto& folder : sortedChildren (root, juce::File::findDirectories))
        if (folder.getChildFile (name).existsAsFile())
            return true;

    return false;
}

bool CloudSync::fetchOne (const juce::String& base)
{
    if (! isPlainFileName (base))
    {
        report ("A take in the cloud has a name that can't be a file name here, so it wasn't downloaded.");
        return false;
    }

    if (wavExists (base))
        return true;

    // The audio waits in a file of its own: a take may be larger than
    // memory should hold. The first pass of a later run clears what a kill
    // leaves.
    const juce::TemporaryFile flac (root.getChildFile (downloadPrefix + base + transferSuffix), {});
    // Both parts are fetched before a song folder is chosen: the sidecar decides which folder, and
    // a take with one part missing is not brought in.
    const bool fetched = downloadTo (audioName (base), flac.getFile(), defaultHttpBodyBytes);
    const auto json = download (sidecarName (base), maxJsonBytes);
    const auto sidecar = parseSidecar (json);

    if (! fetched || ! sidecar)
        return false;

    juce::File wav, sidecarFile;
    {
        const juce::ScopedLock held (folders);
        const auto folder = songs.folderFor (*sidecar);
        wav = folder.getChildFile (base + ".wav");
        sidecarFile = folder.getChildFile (sidecarName (base));

        // A sidecar without its WAV may hold the user's own data, so it is not overwritten. The
        // lock is released after this check, before the long conversion.
        if (sidecarFile.exists())
        {
            report (base + " is in the cloud and its sidecar is here without the take: it was left as it is.");
            return false;
        }
    }

    if (! flacToWav (flac.getFile(), wav, [this] { return ! stopping(); }))
        return false;

    const auto text = decodeUtf8 (json);
    {
        const juce::ScopedLock held (folders);

        if (! replaceFileContent (sidecarFile, text))
        {
            // Without this the WAV would stay behind without a sidecar, and wavExists would report
            // the take as present at the next request, so it would not be fetched again.
            wav.deleteFile();
            return false;
        }
    }

    auto ledger = loadLedger();
    // The hash is of the text just written, so the next pass finds the sidecar in step and
    // replaces -1 with the time from its listing.
    ledger[base] = { sidecarHash (text), -1 };
    saveLedger (ledger);
    return true;
}

// --------------------------------------------------------------------- pass

CloudSync::FolderTimes CloudSync::folderTimes() const
{
    // A folder's time changes when a file in it is added, removed or renamed, not when one is
    // edited in place. That suffices for the list of takes; edits inside a sidecar are noticed by
    // hashOf.
    FolderTimes times;
    times[root.getFullPathName()] = root.getLastModificationTime().toMilliseconds();

    for (const auto& folder : sortedChildren (root, juce::File::findDirectories))
        times[folder.getFullPathName()] = folder.getLastModificationTime().toMilliseconds();

    return times;
}

// Takes lie one level down, in song folders; a WAV directly in the root or without a sidecar is
// left out. With take1.wav in both A and B, try_emplace keeps A's and B's becomes a problem.
CloudSync::LocalTakes CloudSync::findTakes (juce::StringArray& problemsFound)
{
    LocalTakes found;

    for (const auto& folder : sortedChildren (root, juce::File::findDirectories))
    {
        for (const auto& wav : sortedChildren (folder, juce::File::findFiles, "*.wav"))
        {
            const auto sidecar = wav.withFileExtension ("json");

            if (! sidecar.existsAsFile())
                continue;

            const auto base = wav.getFileNameWithoutExtension();
            const auto [at, added] = found.try_emplace (base, LocalTake { wav, sidecar });

            // Song folders are walked in the order of their names, so the
            // same take of a pair is the one backed up on every run.
            if (! added)
                problemsFound.add ("Two songs hold a take named " + base + ": the one in "
                                   + at->second.wav.getParentDirectory().getFileName() + " is backed up, the one in "
                                   + folder.getFileName() + " is not.");
        }
    }

    return found;
}

// Tidies the library and walks it, unless nothing changed since the last
// pass: then that pass's takes stand.
const CloudSync::LocalTakes& CloudSync::currentTakes()
{
    auto times = folderTimes();

    if (! last || last->times != times)
    {
        {
            const juce::ScopedLock held (folders);
            songs.tidy();
        }

        // Measured before the walk: a change made while it runs shows at
        // the next pass.
        times = folderTimes();
        juce::StringArray found;
        auto takesNow = findTakes (found);
        last = Snapshot { std::move (times), std::move (takesNow), std::move (found) };
    }

    // Repeated even when the walk was skipped, because run() empties the problem list at its
    // start.
    for (const auto& problem : last->problems)
        report (problem);

    return last->takes;
}

// Reads the sidecar just when its time or size differs from the last look, and hands the text out
// through `text` in that case. After a cache hit `text` stays empty and the caller has to read the
// file itself. Nothing is returned for a file that is absent or too large.
std::optional<juce::String> CloudSync::hashOf (const juce::File& sidecar, std::optional<juce::String>& text)
{
    const auto seen = timeAndSize (sidecar);
    const auto path = sidecar.getFullPathName();

    if (! seen)
        return std::nullopt;

    if (const auto at = known.find (path);
        at != known.end() && at->second.modified == seen->first && at->second.size == seen->second)
        return at->second.hash;

    text = sidecarText (sidecar);

    if (! text)
        return std::nullopt;

    auto hash = sidecarHash (*text);
    known[path] = { seen->first, seen->second, hash };
    return hash;
}

std::optional<juce::var> CloudSync::cloudSidecar (const juce::String& base)
{
    return parseSidecar (download (sidecarName (base), maxJsonBytes));
}

// Converts into a temporary file, loads it and deletes it before sending. The result tells
// passOver how to go on: `skipped` concerns this WAV alone, while `stopped`, for a cancel or a
// failed upload, ends uploading for the rest of the pass.
CloudSync::Upload CloudSync::uploadAudio (const juce::String& base, const juce::File& wav)
{
    const auto temporary = root.getChildFile (uploadPrefix + juce::String::toHexString (juce::Random().nextInt64())
                                              + transferSuffix);
    juce::MemoryBlock bytes;
    const bool converted = wavToFlac (wav, temporary, [this] { return ! stopping(); })
                        && temporary.loadFileAsData (bytes);
    temporary.deleteFile();

    // A WAV that cannot be read or encoded is no reason to stop the others.
    if (! converted)
        return stopping() ? Upload::stopped : Upload::skipped;

    return upload (audioName (base), bytes) ? Upload::done : Upload::stopped;
}

// Brings one take up to date in the cloud and changes `entry` just when that succeeded, so a
// failed attempt is repeated by a later pass. With both files in the cloud and the ledger's hash
// equal to the sidecar's, nothing is sent. With an edited sidecar, the cloud's copy is first
// checked to be the same recording, then the sidecar alone goes up. With the cloud's sidecar
// missing, audio and sidecar both go.
CloudSync::Upload CloudSync::uploadTake (const juce::String& base, const LocalTake& take,
                                         const CloudListing& remote, LedgerEntry& entry)
{
    std::optional<juce::String> text;
    const auto hash = hashOf (take.sidecar, text);

    if (! hash)
        return Upload::skipped;

    const auto cloudJson = remote.files.find (sidecarName (base));
    const bool needSidecar = cloudJson == remote.files.end();
    bool needAudio = remote.files.count (audioName (base)) == 0;

    if (! needAudio && ! needSidecar && entry.hash == *hash)
    {
        // Sent from here last time: now its cloud time is known.
        if (entry.uploaded < 0)
            entry.uploaded = cloudJson->second;

        return Upload::done;
    }

    if (stopping())
        return Upload::stopped;

    if (! text)
        text = sidecarText (take.sidecar);

    const auto local = text ? parseJson (*text) : std::nullopt;

    // The hash may come from the cache and the text from a later read. If the file changed in
    // between they do not match, and the take waits for another pass.
    if (! local || local->getDynamicObject() == nullptr || sidecarHash (*text) != *hash)
        return Upload::skipped;

    if (! needSidecar)
    {
        // A sidecar of this name in the cloud that this computer cannot
        // vouch for: it may be another computer's take of the same name.
        const auto cloud = cloudSidecar (base);

        if (! cloud)
            return Upload::skipped;

        if (! sameRecording (*local, *cloud))
        {
            report ("The cloud holds another take named " + base + ", so this one was kept apart.");
            return Upload::skipped;
        }

        // Both files are there and the recording matches, but the ledger knows nothing of the
        // take, as after its file was lost: the entry is rebuilt without sending anything.
        if (! needAudio && entry.hash.isEmpty())
        {
            entry = { *hash, cloudJson->second };
            return Upload::done;
        }
    }

    // Audio in the cloud without its sidecar cannot be told from another
    // recording's: ours goes up with it.
    needAudio = needAudio || needSidecar;

    // Audio goes before the sidecar. If the run ends between the two, the cloud holds audio
    // without a sidecar, which the next pass sees as needSidecar and sends both again.
    if (needAudio)
        if (const auto audio = uploadAudio (base, take.wav); audio != Upload::done)
            return audio;

    if (! upload (sidecarName (base), utf8 (*text)))
        return Upload::stopped;

    // The cloud's time for this upload is not in the listing at hand, so -1 stands until a later
    // pass reads it.
    entry = { *hash, -1 };
    return Upload::done;
}

bool CloudSync::pass()
{
    int status = 0;
    const auto listed = requestText ("GET", "/api/cloud/files", {}, status);
    const auto remote = status == 200 ? parseCloudListing (listed) : std::nullopt;

    // An unreadable listing must not pass for an empty one: every take would then look missing
    // from the cloud and be uploaded again.
    if (! remote)
        return false;

    passOver (*remote);
    return true;
}

void CloudSync::passOver (const CloudListing& listing)
{
    // A conversion or download that was killed leaves its temporary file;
    // only an earlier process can have, so the first pass looks.
    if (! staleCleared)
        for (const auto* prefix : { uploadPrefix, downloadPrefix })
            for (const auto& stale : root.findChildFiles (juce::File::findFiles, false, juce::String (prefix) + "*"))
                stale.deleteFile();

    staleCleared = true;

    changedFolders = false;
    const auto& found = currentTakes(); // forgotten only at the end, below
    const auto ledgerBefore = loadLedger();
    auto ledger = ledgerBefore;
    backedUp = 0;
    int counted = 0;
    bool uploading = true;

    for (const auto& [base, take] : found)
    {
        // A take the artist deleted from the cloud is neither uploaded again nor counted.
        if (listing.deleted.count (audioName (base)) > 0)
            continue;

        ++counted;
        // Creates an empty entry for a take the ledger doesn't know. If the upload is skipped it
        // stays empty and is not written.
        auto& entry = ledger[base];

        // Once the phase has stopped, takes are only counted.
        if (! uploading)
            continue;

        switch (uploadTake (base, take, listing, entry))
        {
            case Upload::done: ++backedUp; break;
            case Upload::skipped: break;
            case Upload::stopped: uploading = false; break;
        }
    }

    for (const auto& [name, audioTime] : listing.files)
    {
        if (stopping())
            break;

        if (! name.endsWith (".flac"))
            continue;

        const auto base = name.dropLastCharacters (5);
        const auto json = listing.files.find (sidecarName (base));
        const auto take = found.find (base);
        const auto entry = ledger.find (base);

        // Follows a sidecar just when the cloud has one, the take is here, and the ledger's time
        // for it is known and differs. With 1000 in the ledger, a listed 1000 is passed over and
        // 2000 is followed. An entry at -1, such as one uploaded a moment ago, is passed over,
        // since the listing is older than that upload.
        if (json == listing.files.end() || take == found.end() || entry == ledger.end()
            || entry->second.uploaded < 0 || entry->second.uploaded == json->second)
            continue;

        followCloud (base, take->second, json->second, entry->second);
    }

    // An unchanged ledger is not written again: a pass with nothing to do
    // leaves the disk alone.
    if (! sameLedger (ledger, ledgerBefore))
        saveLedger (ledger);

    // The snapshot may hold paths of takes that have moved. `found` refers into it, so it can't be
    // dropped before both loops are over.
    if (changedFolders)
        last.reset();

    localTakes = counted;
}

// Takes over a sidecar that changed in the cloud, moving the take when the new sidecar belongs to
// another song folder. The cloud's text is written as downloaded, not formatted anew, so its hash
// describes what the cloud holds. A local sidecar that can't be read is replaced; one of a
// different recording is left alone.
void CloudSync::followCloud (const juce::String& base, const LocalTake& take, juce::int64 cloudTime,
                             LedgerEntry& entry)
{
    const auto bytes = download (sidecarName (base), maxJsonBytes);
    const auto cloud = parseSidecar (bytes);
    const auto local = readJsonObject (take.sidecar);

    if (! cloud)
        return;

    if (local && ! sameRecording (*local, *cloud))
    {
        report ("The cloud holds another take named " + base + ", so this one was kept apart.");
        return;
    }

    const auto text = decodeUtf8 (bytes);
    // Taken after the download, so nobody waits for the network, and held to the end so that the
    // folder checks still hold when the files are moved.
    const juce::ScopedLock held (folders);
    const auto folder = songs.folderFor (*cloud);
    const auto oldFolder = take.wav.getParentDirectory();

    if (folder != oldFolder)
    {
        if (folder.getChildFile (take.wav.getFileName()).exists()
            || folder.getChildFile (take.sidecar.getFileName()).exists())
        {
            report ("Another computer moved " + base + " to " + folder.getFileName()
                    + ", which already has a take of that name here, so it stays in " + oldFolder.getFileName()
                    + ".");
            return;
        }

        if (! moveTake (take, folder, text))
        {
            report ("Another computer moved " + base + " to " + folder.getFileName()
                    + ", but it couldn't be moved here.");
            return;
        }

        songs.dropIfEmpty (oldFolder);
    }
    else if (! replaceFileContent (take.sidecar, text))
    {
        return;
    }

    changedFolders = true;

    // Reached just when the files here were changed. The returns above leave the old time in the
    // entry, so it still differs from the cloud's and the next pass tries again.
    entry = { sidecarHash (text), cloudTime };
}

bool CloudSync::moveTake (const LocalTake& take, const juce::File& folder, const juce::String& text)
{
    const auto newWav = folder.getChildFile (take.wav.getFileName());
    const auto newSidecar = folder.getChildFile (take.sidecar.getFileName());

    // The WAV goes first and the old sidecar stays until the new one is
    // written, so the take is never without one.
    if (! moveWithoutReplacing (take.wav, newWav))
        return false;

    if (! replaceFileContent (newSidecar, text))
    {
        // Puts the WAV back beside its old sidecar, which has not been touched yet.
        moveWithoutReplacing (newWav, take.wav);
        return false;
    }

    take.sidecar.deleteFile();
    return true;
}
} // namespace yb
