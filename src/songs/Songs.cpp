/*
 * Keeps the song library as folders under one root, with no index in memory: a lookup by id or
 * source loads every visible folder again and takes the first match. What a song is lives in its
 * folder's .song file, and each take's sidecar repeats the song's id and folder name. A load
 * writes an id into a folder that lacks one, so even const lookups can change the disk. New,
 * renamed and moved folders try a plain name first, then numbered ones. The folder a take lies in
 * has the last word: retag rewrites sidecars to match it.
 */
#include "songs/Songs.h"

#include "takes/SafeFiles.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace yb
{
namespace
{
constexpr int folderNameLimit = 60;
// Bounds every search for a free name, so a disk that keeps saying "taken" can't loop for ever.
constexpr int mostNumbers = 10000;
constexpr const char* songFileName = ".song";
constexpr const char* olderTakes = "Older takes";

bool isControl (juce::juce_wchar c)
{
    // U+2028 and U+2029 lie outside the control ranges but break lines, so they are dropped as
    // well.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

juce::String withoutControls (const juce::String& text)
{
    juce::String kept;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isControl (*p))
            kept += *p;

    return kept;
}

juce::Array<juce::File> visibleFiles (const juce::File& folder, const juce::String& pattern)
{
    auto files = folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, pattern);
    files.sort();
    return files;
}

juce::String uuid()
{
    return juce::Uuid().toDashedString();
}

double now()
{
    return (double) juce::Time::currentTimeMillis();
}
} // namespace

Songs::Songs (const juce::File& rootFolder) : root (rootFolder) {}

std::vector<Songs::Song> Songs::list() const
{
    auto folders = root.findChildFiles (juce::File::findDirectories | juce::File::ignoreHiddenFiles, false);
    folders.sort();

    std::vector<Song> songs;

    for (const auto& folder : folders)
        songs.push_back (load (folder));

    // The folders were sorted before loading, so songs with equal times keep that order. If two
    // folders carry one id, find returns the more recently used.
    std::stable_sort (songs.begin(), songs.end(), [] (const Song& a, const Song& b) { return a.used > b.used; });
    return songs;
}

std::optional<Songs::Song> Songs::find (const juce::String& id) const
{
    for (auto& song : list())
        if (song.id == id)
            return song;

    return std::nullopt;
}

std::optional<Songs::Song> Songs::forSource (const juce::String& key) const
{
    if (key.isEmpty())
        return std::nullopt;

    for (auto& song : list())
        if (song.sources.contains (key))
            return song;

    return std::nullopt;
}

// Matches the cleaned folder name, not an id: " Demo " finds the folder "Demo", whichever song it
// holds.
Songs::Song Songs::forName (const juce::String& name) const
{
    const auto folder = root.getChildFile (folderName (name));

    if (folder.isDirectory())
        return load (folder);

    return create (name, {}, {});
}

Songs::Song Songs::create (const juce::String& name, const juce::String& source, const juce::String& id) const
{
    Song song;
    song.id = id.isNotEmpty() ? id : uuid();
    song.used = now();

    if (source.isNotEmpty())
        song.sources.add (source);

    root.createDirectory();
    const auto base = folderName (name);

    // Claimed by creating it, so a second thread creating a song of the same
    // name gets the next number rather than the same folder.
    for (int number = 1; number <= mostNumbers; ++number)
    {
        song.folder = numbered (base, number);

        // With "Demo" and "Demo 2" present, the third try claims "Demo 3". An error other than
        // EEXIST would come back for every number, so it ends the search.
        if (::mkdir (song.folder.getFullPathName().toRawUTF8(), 0755) == 0 || errno != EEXIST)
            break;
    }

    save (song);
    return song;
}

Songs::Song Songs::fromCloud (const juce::String& id, const juce::String& songName) const
{
    Song song;
    song.id = id;
    // Not checked against the disk: a different song may already have this folder, so take only
    // the name from it.
    song.folder = root.getChildFile (folderName (songName));
    return song;
}

Songs::Song Songs::load (const juce::File& folder) const
{
    Song song;
    song.folder = folder;

    if (const auto stored = readJsonObject (folder.getChildFile (songFileName)))
    {
        if ((*stored)["id"].isString())
            song.id = (*stored)["id"].toString();

        if (const auto* sources = (*stored)["sources"].getArray())
            for (const auto& source : *sources)
                if (source.isString())
                    song.sources.add (source.toString());

        const auto& used = (*stored)["used"];
        song.used = used.isDouble() || used.isInt() || used.isInt64() ? (double) used : 0.0;
    }

    // Also reached when the file is there but its id is missing or not a string; sources already
    // read are kept. The folder's time is taken before save, because writing .song into the folder
    // would change it.
    if (song.id.isEmpty())
    {
        song.id = uuid();
        song.used = (double) folder.getLastModificationTime().toMilliseconds();
        save (song);
    }

    return song;
}

bool Songs::save (const Song& song) const
{
    // Built afresh from these three fields rather than merged with what is stored, so a new field
    // has to be added both here and in load.
    auto* object = new juce::DynamicObject();
    object->setProperty ("id", song.id);

    juce::Array<juce::var> sources;
    for (const auto& source : song.sources)
        sources.add (source);

    object->setProperty ("sources", sources);
    object->setProperty ("used", song.used);
    return writeJsonFile (song.folder.getChildFile (songFileName), juce::var (object));
}

juce::File Songs::folderFor (const juce::var& sidecar) const
{
    const auto id = sidecar["song"].toString();

    if (id.isEmpty())
        return forName (olderTakes).folder;

    const auto source = sidecar["source"].toString();

    if (auto song = find (id))
    {
        // A take that arrives from a new source teaches the song that source, so forSource finds
        // it next time.
        if (source.isNotEmpty() && ! song->sources.contains (source))
        {
            song->sources.add (source);
            save (*song);
        }

        return song->folder;
    }

    const auto name = sidecar["songName"].toString();
    // Keeping the sidecar's id lets the next take of this song find the same folder, even if the
    // name was taken and it became "Demo 2".
    return create (name.isNotEmpty() ? name : "Untitled", source, id).folder;
}

bool Songs::rename (Song& song, const juce::String& name) const
{
    const auto target = folderName (name);
    const auto current = song.folder.getFileName();

    if (target == current)
        return true;

    // Where juce::File compares paths without regard to case, as on macOS, moveToFreeFolder would
    // take "Demo" for the present folder "demo" and return without renaming anything.
    if (target.equalsIgnoreCase (current))
    {
        const auto sameButCase = song.folder.getSiblingFile (target);

        if (moveWithoutReplacing (song.folder, sameButCase))
        {
            song.folder = sameButCase;
            retag (song);
            return true;
        }
        // Only a different folder of that spelling (a file system that
        // tells case apart) stops it; then the name gets a number.
    }

    return moveToFreeFolder (song, target);
}

bool Songs::moveToFreeFolder (Song& song, const juce::String& base) const
{
    for (int number = 1; number <= mostNumbers; ++number)
    {
        const auto candidate = numbered (base, number);

        if (candidate == song.folder)
            return true; // "Demo 2" renamed to "Demo" while "Demo" is taken

        if (moveWithoutReplacing (song.folder, candidate))
        {
            song.folder = candidate;
            retag (song);
            return true;
        }

        // Reads the errno of the failed move, so no other call may come between them. A taken name
        // goes on to the next number; any other error gives up with the song unchanged.
        if (errno != EEXIST && errno != ENOTEMPTY)
            return false;
    }

    return false;
}

void Songs::retag (const Song& song) const
{
    const auto folderNameNow = song.folder.getFileName();

    for (const auto& file : visibleFiles (song.folder, "*.json"))
    {
        auto sidecar = readJsonObject (file);

        if (! sidecar)
            continue;

        // Only sidecars that differ are written, which keeps tidy's pass over the whole library
        // from rewriting every file. One that can't be read is left alone.
        if ((*sidecar)["song"].toString() != song.id || (*sidecar)["songName"].toString() != folderNameNow)
        {
            tag (*sidecar, song);
            writeJsonFile (file, *sidecar);
        }
    }
}

void Songs::tag (juce::var& sidecar, const Song& song)
{
    // Changes the object the var refers to in place; a var that holds no object is ignored.
    if (auto* object = sidecar.getDynamicObject())
    {
        object->setProperty ("song", song.id);
        object->setProperty ("songName", song.folder.getFileName());
    }
}

Songs::Moves Songs::moveSession (const juce::String& sessionId, const Song& from, const Song& to) const
{
    Moves moves;

    if (sessionId.isEmpty() || from.folder == to.folder)
        return moves;

    to.folder.createDirectory();

    // Takes are found through their sidecars, so a wav without one stays behind.
    for (const auto& json : visibleFiles (from.folder, "*.json"))
    {
        auto sidecar = readJsonObject (json);

        if (! sidecar || (*sidecar)["session"].toString() != sessionId)
            continue;

        const auto wav = json.withFileExtension ("wav");
        const auto newJson = to.folder.getChildFile (json.getFileName());
        const auto newWav = to.folder.getChildFile (wav.getFileName());

        // Either name being taken keeps both files back, so a take is never paired with another
        // take's audio or sidecar.
        if (newJson.exists() || newWav.exists())
            continue;

        const bool hasWav = wav.exists();

        if (hasWav && ! moveWithoutReplacing (wav, newWav))
            continue;

        // The audio goes first; if the sidecar can't follow, the audio is moved back so that the
        // pair stays together.
        if (! moveWithoutReplacing (json, newJson))
        {
            if (hasWav)
                moveWithoutReplacing (newWav, wav);

            continue;
        }

        // Tagged only after both files have arrived. If the program stops before this write, the
        // sidecar still names the old song, and the retagging in tidy corrects it from the folder.
        tag (*sidecar, to);
        writeJsonFile (newJson, *sidecar);
        // A sidecar without audio is reported too, under the place its wav would have.
        moves.emplace_back (wav, newWav);
    }

    dropIfEmpty (from.folder);
    return moves;
}

bool Songs::dropIfEmpty (const juce::File& folder) const
{
    // Only a real, visible, direct child of the root may go; the root itself, a nested folder or a
    // link is turned down.
    if (folder.getParentDirectory() != root || folder.getFileName().startsWithChar ('.')
        || folder.isSymbolicLink() || ! folder.isDirectory())
        return false;

    const auto entries = folder.findChildFiles (juce::File::findFilesAndDirectories, false);

    // Every entry is checked before the first is deleted, so one foreign file also keeps the .song
    // file. Hidden files are listed here, unlike in visibleFiles.
    for (const auto& entry : entries)
    {
        const bool ours = entry.getFileName() == songFileName || isOwnTemporaryFile (entry);

        if (! ours || entry.isDirectory() || entry.isSymbolicLink())
            return false;
    }

    for (const auto& entry : entries)
        entry.deleteFile();

    // Fails, keeping the folder, if anything arrived meanwhile.
    return folder.deleteFile();
}

void Songs::tidy() const
{
    auto loose = visibleFiles (root, "*.wav");
    loose.addArray (visibleFiles (root, "*.json"));

    if (! loose.isEmpty())
    {
        // Asked for only when something is loose, so that no empty "Older takes" appears. The
        // moves come before the retagging, which gives these takes their new song's id.
        const auto older = forName (olderTakes);

        for (const auto& file : loose)
            moveWithoutReplacing (file, older.folder.getChildFile (file.getFileName()));
    }

    for (const auto& song : list())
        retag (song);
}

// "..Demo/1" becomes "Demo1", and "..." becomes "Untitled". The last trim removes a space that the
// cut at 60 may leave at the end; a number added later can exceed that limit.
juce::String Songs::folderName (const juce::String& name)
{
    auto cleaned = juce::File::createLegalFileName (withoutControls (name.trim()));

    while (cleaned.startsWithChar ('.') || cleaned.startsWithChar (' '))
        cleaned = cleaned.substring (1);

    cleaned = cleaned.substring (0, folderNameLimit).trim();
    return cleaned.isNotEmpty() ? cleaned : juce::String ("Untitled");
}

// Only looks and claims nothing, so another thread can take the folder before the caller does;
// create claims its folder by making it.
juce::File Songs::freeFolder (const juce::String& name) const
{
    const auto base = folderName (name);

    for (int number = 1; number < mostNumbers; ++number)
        if (const auto candidate = numbered (base, number); ! candidate.exists())
            return candidate;

    return numbered (base, mostNumbers);
}

juce::File Songs::numbered (const juce::String& base, int number) const
{
    return root.getChildFile (number == 1 ? base : base + " " + juce::String (number));
}
} // namespace yb
