#pragma once
// The song library: one folder per song under the takes folder, each with a
// hidden ".song" file, and the filing of takes between them. Message thread;
// tidy, folderFor and dropIfEmpty also from the cloud backup thread.

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace yb
{
class Songs
{
public:
    struct Song
    {
        juce::String id;           // a dashed UUID, or an id adopted from a cloud backup
        juce::File folder;         // a direct child of the root
        juce::StringArray sources; // "p:" + project id, "link:" + session code
        double used = 0.0;         // milliseconds since 1970 when last chosen
    };

    // (old take file, new take file) for every take moved.
    using Moves = std::vector<std::pair<juce::File, juce::File>>;

    explicit Songs (const juce::File& root);

    // Every visible folder of the root, loaded, most recently used first.
    std::vector<Song> list() const;
    std::optional<Song> find (const juce::String& id) const;
    // The first song filed under the key; nothing for the empty key.
    std::optional<Song> forSource (const juce::String& key) const;
    // The song in the folder of that name, created when there is none.
    Song forName (const juce::String& name) const;
    // A new song in a new folder: the id given, or a new one when empty.
    Song create (const juce::String& name, const juce::String& source, const juce::String& id) const;
    // A song known only from a cloud take: its id, the folder it would have
    // here (named like every song folder), no sources, never used. Nothing is
    // created.
    Song fromCloud (const juce::String& id, const juce::String& songName) const;

    // Reads the folder's .song file; a folder without a readable id gets a
    // new one, written at once.
    Song load (const juce::File& folder) const;
    bool save (const Song& song) const;

    // The folder that a take with this sidecar belongs in, creating its song
    // when it is not here yet.
    juce::File folderFor (const juce::var& sidecar) const;

    // Gives the song's folder the name; a change of letter case only renames
    // it in place. On success the song points at the new folder and its
    // sidecars name it.
    bool rename (Song& song, const juce::String& name) const;

    // Brings `song` and `songName` of every sidecar in the song's folder up to date.
    void retag (const Song& song) const;
    static void tag (juce::var& sidecar, const Song& song);

    // Moves the takes of one session from one song to another, never
    // replacing a file; a take whose name is taken in `to` stays. Drops
    // `from`'s folder when that left it empty.
    Moves moveSession (const juce::String& sessionId, const Song& from, const Song& to) const;

    // Deletes a song folder that holds nothing but its .song file (and our own
    // hidden temporary files). Anything else in it keeps it.
    bool dropIfEmpty (const juce::File& folder) const;

    // Files loose takes of the root under "Older takes", then retags every song.
    void tidy() const;

    // A song name as a folder name: never empty, hidden, a path or a control character.
    static juce::String folderName (const juce::String& name);
    // root/folderName(name), or with " 2", " 3" … when that is taken.
    juce::File freeFolder (const juce::String& name) const;

    const juce::File root;

private:
    juce::File numbered (const juce::String& base, int number) const;
    bool moveToFreeFolder (Song& song, const juce::String& base) const;
};
} // namespace yb
