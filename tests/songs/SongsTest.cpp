/*
 * Checks how songs are kept as folders on disk: turning names into folder names, creating,
 * finding, renaming and listing songs, and moving takes between them. A song is a direct child of
 * the takes folder with a .song file that holds its id, sources and last use; a take is a WAV with
 * a JSON sidecar of the same stem, which names its song and session. The tests work on real files
 * in a temporary folder and mostly read results back from disk, so they cover what was stored and
 * not just what a call returned. Two rules run through them: no file is overwritten, and a folder
 * is dropped only when nothing but the program's own files is left in it.
 */
#include <gtest/gtest.h>

#include "songs/Songs.h"
#include "support/TempFolder.h"
#include "takes/SafeFiles.h"

#include <unistd.h>

namespace
{
// Each test gets a new instance, and with it an empty temporary folder.
class SongsTest : public ::testing::Test
{
protected:
    // A take's WAV (dummy bytes) and sidecar in the folder.
    static void addTake (const juce::File& folder, const juce::String& stem, const juce::String& session)
    {
        // The folder may not exist yet: the tidy test adds takes to the root before it asks for a
        // song.
        folder.createDirectory();
        folder.getChildFile (stem + ".wav").replaceWithText ("RIFF " + stem);

        // The reference-counted object is owned by the juce::var made from it below, so it is not
        // deleted here. The song and songName fields start empty, so a test can tell that a
        // rename, move or tidy filled them in.
        auto* object = new juce::DynamicObject();
        object->setProperty ("take", 1);
        object->setProperty ("song", "");
        object->setProperty ("songName", "");
        object->setProperty ("session", session);
        object->setProperty ("source", "");
        object->setProperty ("wav", stem + ".wav");
        yb::writeJsonFile (folder.getChildFile (stem + ".json"), juce::var (object));
    }

    // A missing or unreadable sidecar gives a void var, whose properties read as empty strings, so
    // a test fails on the comparison instead of crashing.
    static juce::var sidecar (const juce::File& json)
    {
        return yb::readJsonObject (json).value_or (juce::var());
    }

    // Entries of a folder, hidden ones included, by name.
    static juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (entry.getFileName());
        // Directory order is not defined, so the names are sorted, case-sensitively; the dot puts
        // .song ahead of the takes in the expected lists.
        names.sort (false);
        return names;
    }

    // The order matters: root is built from temp and songs from root. Root lies two levels down,
    // so a name that climbs one or two levels still lands inside temp, where a test can find it.
    yb::test::TempFolder temp;
    juce::File root = temp / "Yarrowby/My Takes";
    yb::Songs songs { root };
};
} // namespace

TEST_F (SongsTest, FolderNames)
{
    // Separators and control characters are dropped, not replaced, and leading dots and spaces go
    // together, so "../../etc" leaves "etc". If nothing remains, the name is "Untitled". The last
    // row shows that the end is trimmed after the cut: 20 times "ab " is exactly 60 characters,
    // "cd" falls away, and the space then left at the end must go too, which makes 59.
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { "  .My Song:  ", "My Song" },
        { "Demo", "Demo" },
        { "", "Untitled" },
        { "   ", "Untitled" },
        { "..", "Untitled" },
        { "../x", "x" },
        { "../../etc", "etc" },
        { "a/b", "ab" },
        { "a\\b", "ab" },
        { ".hidden", "hidden" },
        { " . . name", "name" },
        { "line\nbreak\ttab", "linebreaktab" },
        { juce::String ("\x01\x1f") + "bell" + juce::String::charToString (0x7f), "bell" },
        { juce::String::repeatedString ("x", 200), juce::String::repeatedString ("x", 60) },
        { juce::String::repeatedString ("ab ", 20) + "cd", juce::String::repeatedString ("ab ", 20).trim() },
    };

    for (const auto& [name, expected] : cases)
    {
        const auto folder = yb::Songs::folderName (name);
        EXPECT_EQ (folder, expected) << "for " << name.quoted();
        // A leading dot would hide the folder, and hidden folders are not listed as songs.
        EXPECT_FALSE (folder.startsWithChar ('.'));
        EXPECT_FALSE (folder.containsAnyOf ("/\\"));
        EXPECT_LE (folder.length(), 60);
    }
}

TEST_F (SongsTest, HostileNamesStayInsideTheTakesFolder)
{
    const juce::StringArray names { "../x", "a/b", ".hidden", "..", "/", juce::String::repeatedString ("long", 50),
                                    "tab\there\r\nand\x1b[31mescape", "../../.." };

    // Sends each name down every route tried here by which a name becomes a folder: create,
    // rename, forName, fromCloud and folderFor.
    for (const auto& name : names)
    {
        SCOPED_TRACE (name.quoted().toStdString());
        auto created = songs.create (name, "", "");
        // Comparing the parent exactly also rules out nesting: "a/b" must give one folder, not b
        // inside a.
        EXPECT_EQ (created.folder.getParentDirectory(), root);
        EXPECT_TRUE (created.folder.isDirectory());
        EXPECT_FALSE (created.folder.getFileName().startsWithChar ('.'));

        auto renamed = songs.create ("plain", "", "");
        ASSERT_TRUE (songs.rename (renamed, name));
        EXPECT_EQ (renamed.folder.getParentDirectory(), root);

        EXPECT_EQ (songs.forName (name).folder.getParentDirectory(), root);
        EXPECT_EQ (songs.fromCloud ("cloud-id", name).folder.getParentDirectory(), root);

        auto* cloud = new juce::DynamicObject();
        // A different id for each name, cloud-0 to cloud-7, so folderFor has to make a new folder
        // from the name rather than find an earlier song by its id.
        cloud->setProperty ("song", "cloud-" + juce::String (names.indexOf (name)));
        cloud->setProperty ("songName", name);
        EXPECT_EQ (songs.folderFor (juce::var (cloud)).getParentDirectory(), root);
    }

    // Walks the whole temporary folder. Only root, what is in it and the folders leading to it may
    // exist, so anything created beside root shows up here.
    for (const auto& entry : temp.get().findChildFiles (juce::File::findFilesAndDirectories, true))
        EXPECT_TRUE (entry == root || entry.isAChildOf (root) || root.isAChildOf (entry)) << entry.getFullPathName();
    for (const auto& song : songs.list())
        EXPECT_FALSE (song.folder.getFileName().containsAnyOf ("\t\r\n\x1b"));
}

TEST_F (SongsTest, SongsNamedAlikeGetNumberedFoldersAndASongFile)
{
    const auto first = songs.create ("Demo", "p:project-1", "");
    const auto second = songs.create ("Demo", "", "cloud-id");

    EXPECT_EQ (first.folder, root.getChildFile ("Demo"));
    EXPECT_EQ (second.folder, root.getChildFile ("Demo 2"));
    EXPECT_EQ (songs.freeFolder ("Demo"), root.getChildFile ("Demo 3"));
    // Without a cloud id the song gets a generated one; a given id is kept as it is.
    EXPECT_EQ (first.id.length(), 36);
    EXPECT_EQ (second.id, "cloud-id");

    const auto text = first.folder.getChildFile (".song").loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    // Loading again compares what reached the disk with the song in memory, including the time of
    // last use, which must survive being written as text.
    const auto stored = songs.load (first.folder);
    EXPECT_EQ (stored.id, first.id);
    EXPECT_EQ (stored.sources, juce::StringArray ("p:project-1"));
    EXPECT_DOUBLE_EQ (stored.used, first.used);

    // The empty Song stands in for a miss, so a failed lookup shows as a wrong id and no empty
    // optional is read.
    EXPECT_EQ (songs.forSource ("p:project-1").value_or (yb::Songs::Song()).id, first.id);
    // The second song was created with an empty source, yet an empty source must not find it.
    EXPECT_FALSE (songs.forSource (""));
    EXPECT_EQ (songs.find ("cloud-id").value_or (yb::Songs::Song()).folder, second.folder);
}

TEST_F (SongsTest, ListRepairsFoldersAndPutsTheLatestFirst)
{
    auto older = songs.create ("Older", "", "");
    // Set by hand, as two songs created in a row would have almost the same time. Both values lie
    // far before any current folder time, so the repaired folders come ahead of Newer and Older.
    older.used = 1000.0;
    songs.save (older);
    auto newer = songs.create ("Newer", "", "");
    newer.used = 2000.0;
    songs.save (newer);

    root.getChildFile ("Unfiled").createDirectory();
    root.getChildFile ("Broken").createDirectory();
    // JSON that breaks off, so the file is there but no id can be read from it.
    root.getChildFile ("Broken/.song").replaceWithText ("{\"id\": ");
    root.getChildFile (".to-send").createDirectory();

    const auto list = songs.list();
    ASSERT_EQ (list.size(), 4u) << "hidden folders are not songs";
    EXPECT_EQ (list[0].folder.getFileName(), "Broken"); // new ids, used = folder's time: now
    EXPECT_EQ (list[2].id, newer.id);
    EXPECT_EQ (list[3].id, older.id);

    // If loading made up an id without saving it, the two loads here would give different ones.
    const auto repaired = songs.load (root.getChildFile ("Broken"));
    EXPECT_EQ (repaired.id.length(), 36);
    EXPECT_EQ (repaired.id, songs.load (root.getChildFile ("Broken")).id) << "written at once, stable";
    EXPECT_TRUE (root.getChildFile ("Unfiled/.song").existsAsFile());
}

TEST_F (SongsTest, RenameMovesTheFolderAndRetagsItsTakes)
{
    auto song = songs.create ("Demo", "", "");
    addTake (song.folder, "take-1-bar1", "s1");

    ASSERT_TRUE (songs.rename (song, "Final Mix"));
    EXPECT_EQ (song.folder, root.getChildFile ("Final Mix"));
    EXPECT_FALSE (root.getChildFile ("Demo").exists());
    const auto tagged = sidecar (song.folder.getChildFile ("take-1-bar1.json"));
    // The song keeps its id through a rename; the folder and the name on its takes are what
    // change.
    EXPECT_EQ (tagged["song"].toString(), song.id);
    EXPECT_EQ (tagged["songName"].toString(), "Final Mix");

    // The name is cleaned before it is compared. Otherwise the song would find its own folder
    // taken and move to "Final Mix 2".
    EXPECT_TRUE (songs.rename (song, "  Final Mix ")) << "the same folder name changes nothing";
    EXPECT_EQ (song.folder, root.getChildFile ("Final Mix"));
}

// Where the file system ignores case, "Demo" seems taken by the song's own folder "demo". The
// rename must see that it is the same folder and not add a number.
TEST_F (SongsTest, RenameThatOnlyChangesLetterCaseStaysInPlace)
{
    auto song = songs.create ("demo", "", "");
    addTake (song.folder, "take-1-bar1", "s1");

    ASSERT_TRUE (songs.rename (song, "Demo"));
    EXPECT_EQ (song.folder, root.getChildFile ("Demo"));
    // Reads the name from the directory itself, because juce::File ignores case when comparing
    // paths on some platforms.
    EXPECT_EQ (namesIn (root), juce::StringArray ("Demo"));
    EXPECT_EQ (sidecar (song.folder.getChildFile ("take-1-bar1.json"))["songName"].toString(), "Demo");

    // Where case tells folders apart, another song may already be "DEMO".
    const auto other = songs.create ("DEMO", "", "");
    ASSERT_EQ (other.folder.getFileName(), "DEMO");
    ASSERT_TRUE (songs.rename (song, "DEMO"));
    // Only letter case differs again, but this time the target belongs to another song, so the
    // usual numbering applies.
    EXPECT_EQ (song.folder.getFileName(), "DEMO 2");
    EXPECT_EQ (songs.load (other.folder).id, other.id) << "the other song is untouched";
}

TEST_F (SongsTest, MoveSessionMovesOnlyThatSessionsTakes)
{
    const auto from = songs.create ("Demo", "", "");
    const auto to = songs.create ("Ballad", "", "");
    // One take for each outcome: take 1 moves, take 2 finds its name in use at the target, and
    // take 3 belongs to another session.
    addTake (from.folder, "take-1-bar1", "session-a");
    addTake (from.folder, "take-2-bar1", "session-a");
    addTake (from.folder, "take-3-bar1", "session-b");
    addTake (to.folder, "take-2-bar1", "session-old"); // blocks take 2 only

    const auto moves = songs.moveSession ("session-a", from, to);
    ASSERT_EQ (moves.size(), 1u);
    // Each pair holds the WAV's old path and its new one, so a caller can follow a file that
    // moved.
    EXPECT_EQ (moves[0].first, from.folder.getChildFile ("take-1-bar1.wav"));
    EXPECT_EQ (moves[0].second, to.folder.getChildFile ("take-1-bar1.wav"));

    EXPECT_EQ (to.folder.getChildFile ("take-1-bar1.wav").loadFileAsString(), "RIFF take-1-bar1");
    const auto moved = sidecar (to.folder.getChildFile ("take-1-bar1.json"));
    // The move rewrites the song's id and name in the sidecar but leaves the session as it was.
    EXPECT_EQ (moved["song"].toString(), to.id);
    EXPECT_EQ (moved["songName"].toString(), "Ballad");
    EXPECT_EQ (moved["session"].toString(), "session-a");

    // The blocked take stays behind with both its files, and since takes remain, the song's folder
    // stays too.
    EXPECT_EQ (namesIn (from.folder), juce::StringArray ({ ".song", "take-2-bar1.json", "take-2-bar1.wav",
                                                           "take-3-bar1.json", "take-3-bar1.wav" }));
    EXPECT_EQ (sidecar (to.folder.getChildFile ("take-2-bar1.json"))["session"].toString(), "session-old");

    EXPECT_TRUE (songs.moveSession ("", from, to).empty()) << "no session, nothing moves";
}

TEST_F (SongsTest, MoveThatFailsHalfWayIsUndone)
{
    const auto from = songs.create ("Demo", "", "");
    const auto to = songs.create ("Ballad", "", "");
    addTake (from.folder, "take-1-bar1", "session-a");

    // A dangling link: not there to a check, but a move onto it must fail.
    const auto blocker = to.folder.getChildFile ("take-1-bar1.json");
    // The link blocks only the sidecar's name, so the WAV can be moved first and then has to be
    // brought back when the second half fails.
    ASSERT_EQ (::symlink ("nowhere", blocker.getFullPathName().toRawUTF8()), 0);

    // A take that was put back is not reported as moved.
    EXPECT_TRUE (songs.moveSession ("session-a", from, to).empty());
    EXPECT_TRUE (from.folder.getChildFile ("take-1-bar1.wav").existsAsFile()) << "the WAV came back";
    EXPECT_TRUE (from.folder.getChildFile ("take-1-bar1.json").existsAsFile());
    EXPECT_FALSE (to.folder.getChildFile ("take-1-bar1.wav").exists());
}

TEST_F (SongsTest, MovingTheLastTakesDropsTheEmptySong)
{
    const auto from = songs.create ("Demo", "", "");
    const auto to = songs.create ("Ballad", "", "");
    addTake (from.folder, "take-1-bar1", "session-a");

    EXPECT_EQ (songs.moveSession ("session-a", from, to).size(), 1u);
    // Only .song was left after the move, and that alone does not keep a folder.
    EXPECT_FALSE (from.folder.exists());
}

TEST_F (SongsTest, DropIfEmptyKeepsAnythingButTheSongFile)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> fill;
        bool dropped;
    };

    const std::vector<Case> cases {
        { "only .song", [] (const juce::File&) {}, true },
        { "our temporary files", [] (const juce::File& f) {
              // Names that start with a dot and end in .tmp or .pending count as the program's own
              // leftovers. A dot alone is not enough, as the .notes row shows.
              f.getChildFile (".take-1-bar1.json.1a2b.tmp").replaceWithText ("{");
              f.getChildFile (".take-2-bar1.wav.pending").replaceWithText ("{}");
          }, true },
        { "takes in a subfolder", [] (const juce::File& f) {
              // create() makes the missing parent folder too, so the take sits one level down,
              // where a look at the top level alone would miss it.
              f.getChildFile ("keep/take-1-bar1.wav").create();
          }, false },
        { "the artist's own file", [] (const juce::File& f) { f.getChildFile ("lyrics.txt").replaceWithText ("la"); }, false },
        { "a hidden file not ours", [] (const juce::File& f) { f.getChildFile (".notes").replaceWithText ("x"); }, false },
        { "a take", [] (const juce::File& f) { f.getChildFile ("take-1-bar1.wav").create(); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto song = songs.create ("Song", "", "");
        c.fill (song.folder);
        EXPECT_EQ (songs.dropIfEmpty (song.folder), c.dropped);
        EXPECT_EQ (song.folder.exists(), ! c.dropped);
        // Removes the folders that were kept, so the next row gets "Song" again and not "Song 2".
        song.folder.deleteRecursively();
    }

    // This also brings back "Song", deleted by the last row. Inner is empty, so only its depth can
    // be the reason to keep it.
    const auto nested = root.getChildFile ("Song/Inner");
    nested.createDirectory();
    EXPECT_FALSE (songs.dropIfEmpty (nested)) << "only direct children of the takes folder";
    root.getChildFile (".to-send").createDirectory();
    // Empty and a direct child of root, but hidden, so it is not a song's folder and must stay.
    EXPECT_FALSE (songs.dropIfEmpty (root.getChildFile (".to-send")));
    EXPECT_TRUE (root.getChildFile (".to-send").isDirectory());
}

TEST_F (SongsTest, FolderForFindsCreatesOrFilesUnderOlderTakes)
{
    const auto known = songs.create ("Demo", "p:one", "");

    auto* withSource = new juce::DynamicObject();
    withSource->setProperty ("song", known.id);
    withSource->setProperty ("source", "link:ABCD2345");
    // The id finds the song, and the source it had not seen is added to those it knows, so that
    // source can lead to the song later.
    EXPECT_EQ (songs.folderFor (juce::var (withSource)), known.folder);
    EXPECT_EQ (songs.load (known.folder).sources, juce::StringArray ({ "p:one", "link:ABCD2345" }));

    auto* cloudOnly = new juce::DynamicObject();
    cloudOnly->setProperty ("song", "cloud-song");
    cloudOnly->setProperty ("songName", "Demo");
    const auto created = songs.folderFor (juce::var (cloudOnly));
    // The id decides, not the name: an unknown id gets a song of its own, even though "Demo"
    // exists, rather than being merged into it.
    EXPECT_EQ (created, root.getChildFile ("Demo 2"));
    EXPECT_EQ (songs.load (created).id, "cloud-song");

    auto* unnamed = new juce::DynamicObject();
    unnamed->setProperty ("song", "nameless");
    EXPECT_EQ (songs.folderFor (juce::var (unnamed)), root.getChildFile ("Untitled"));

    // With neither an id nor a name to go by, the take is filed under "Older takes".
    EXPECT_EQ (songs.folderFor (juce::var (new juce::DynamicObject())), root.getChildFile ("Older takes"));
}

TEST_F (SongsTest, TidyFilesLooseTakesUnderOlderTakes)
{
    addTake (root, "take-1-bar1", "s");
    addTake (root, "take-2-bar1", "s");
    const auto older = songs.forName ("Older takes");
    // The same name with different content, so the check below can tell whether the file was
    // overwritten.
    older.folder.getChildFile ("take-2-bar1.wav").replaceWithText ("already here");
    root.getChildFile ("notes.txt").replaceWithText ("not a take");

    songs.tidy();

    EXPECT_EQ (namesIn (older.folder), juce::StringArray ({ ".song", "take-1-bar1.json", "take-1-bar1.wav",
                                                            "take-2-bar1.json", "take-2-bar1.wav" }));
    EXPECT_EQ (older.folder.getChildFile ("take-2-bar1.wav").loadFileAsString(), "already here");
    EXPECT_TRUE (root.getChildFile ("take-2-bar1.wav").existsAsFile()) << "a name already taken stays in the root";
    EXPECT_TRUE (root.getChildFile ("notes.txt").existsAsFile());

    // Filing a loose take also tags it: its song and songName were empty when it was added.
    const auto tagged = sidecar (older.folder.getChildFile ("take-1-bar1.json"));
    EXPECT_EQ (tagged["song"].toString(), older.id);
    EXPECT_EQ (tagged["songName"].toString(), "Older takes");
}
