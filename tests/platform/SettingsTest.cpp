/*
 * Checks how settings are created, saved and moved, working on real files. The first tests open
 * yb::SettingsFile directly or through MainComponent and reread the file from disk, sometimes
 * while the object is alive, to tell an immediate save from a delayed one or one at destruction.
 * The move tests share a fixture that writes an old file, call yb::moveSettingsFile and compare
 * bytes, permission bits and folder listings at both places. Inner blocks matter: they end a
 * writer's life, and so flush it, before the next step reads its file.
 */
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/Settings.h"
#include "session/MainComponent.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace
{
// Masks off the file type, so 0100600 becomes 0600. A failed stat leaves the zeroed struct and
// gives 0, which matches neither 0600 nor 0700.
int modeOf (const juce::File& f)
{
    struct stat info {};
    ::stat (f.getFullPathName().toRawUTF8(), &info);
    return (int) (info.st_mode & 0777);
}
} // namespace

TEST (Settings, DefaultPlaceFollowsTheOptions)
{
    // Just the last two path parts are compared, because the folders above them depend on the
    // environment of the machine.
    const auto file = yb::defaultSettingsFile();
    EXPECT_EQ (file.getFileName(), "Yarrowby Artist.settings");
    EXPECT_EQ (file.getParentDirectory().getFileName(), "Yarrowby");
}

TEST (Settings, FirstStartCreatesAndSavesAnInstallId)
{
    yb::test::TempFolder home;
    const auto file = home / "Yarrowby/Yarrowby Artist.settings";

    juce::String first;
    {
        MainComponent controller ({ .settingsFile = file });
        first = controller.relay.who;
        // Saved at once, not at the delayed save or at exit.
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_TRUE (file.loadFileAsString().contains (first));
    }

    // Both checks are needed, since containsOnly is also true for an empty string.
    EXPECT_EQ (first.length(), 32);
    EXPECT_TRUE (first.containsOnly ("0123456789abcdef"));

    MainComponent again ({ .settingsFile = file });
    EXPECT_EQ (again.relay.who, first) << "the id is stable across starts";
}

TEST (Settings, EmptyInstallIdIsReplaced)
{
    yb::test::TempFolder home;
    const auto file = home / "Yarrowby/Yarrowby Artist.settings";
    {
        // Destroying this object writes the empty value out, so the next one loads a key that is
        // present but empty, a different case from a missing key.
        yb::SettingsFile settings (file);
        settings.setValue (yb::settingsKeys::installId, juce::String());
    }
    yb::SettingsFile settings (file);
    EXPECT_EQ (settings.ensureInstallId().length(), 32);
}

TEST (Settings, UnreadableFileFallsBackToDefaults)
{
    yb::test::TempFolder home;
    const auto file = home / "Yarrowby/Yarrowby Artist.settings";
    file.create();
    file.replaceWithText ("<<< not xml at all");

    yb::SettingsFile settings (file);
    // The fallback passed in is true, so a true result shows that the key counts as absent and not
    // as false.
    EXPECT_TRUE (settings.getBoolValue (yb::settingsKeys::metronome, true));
    EXPECT_EQ (settings.getValue (yb::settingsKeys::sessionCode), "");
    EXPECT_EQ (settings.ensureInstallId().length(), 32);
}

TEST (Settings, FileStaysPrivateAfterEverySave)
{
    yb::test::TempFolder home;
    const auto file = home / "Yarrowby/Yarrowby Artist.settings";

    {
        yb::SettingsFile settings (file);
        // This call saves at once, so the file and its folder exist when their modes are read.
        settings.ensureInstallId();
        EXPECT_EQ (modeOf (file), 0600);
        EXPECT_EQ (modeOf (file.getParentDirectory()), 0700);

        settings.setValue (yb::settingsKeys::accountToken, "secret");
        settings.saveIfNeeded();
        // A save that swaps in a new file could bring new permission bits, so the mode is read
        // again after each way of saving: explicit, delayed and at destruction.
        EXPECT_EQ (modeOf (file), 0600);

        // The delayed save runs on the message thread's timer.
        settings.setValue (yb::settingsKeys::accountToken, "secret-2");
        const auto deadline = juce::Time::getMillisecondCounter() + 8000;
        // The timer fires only while messages are dispatched, so the loop pumps them in 50 ms
        // slices instead of sleeping. It ends when the new value is on disk or after 8 seconds,
        // and the assertion below tells the two apart.
        while (! file.loadFileAsString().contains ("secret-2") && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        ASSERT_TRUE (file.loadFileAsString().contains ("secret-2"));
        EXPECT_EQ (modeOf (file), 0600);

        settings.setValue (yb::settingsKeys::accountToken, "secret-3");
    } // saved at destruction

    EXPECT_TRUE (file.loadFileAsString().contains ("secret-3"));
    EXPECT_EQ (modeOf (file), 0600);
}

// Moving the settings file from where earlier versions kept it (~/Yarrowby)
// to the config folder: once, and never losing it on the way.
namespace
{
class SettingsMoveTest : public ::testing::Test
{
protected:
    juce::File from() const { return home / "Yarrowby/Yarrowby Artist.settings"; }
    juce::File to() const { return home / ".config/Yarrowby/Yarrowby Artist.settings"; }

    // A real file as the old version saved it; the token makes it larger than
    // the file size limit used below, so a write can fail halfway through.
    juce::MemoryBlock writeOldFile()
    {
        {
            // The block closes the writer before the bytes are read, so they are the final saved
            // state. The token alone is 5 x 4000 = 20000 characters.
            yb::SettingsFile old (from());
            old.setValue (yb::settingsKeys::artistName, "Mara");
            old.setValue (yb::settingsKeys::accountToken, juce::String::repeatedString ("t0k3n", 4000));
            old.ensureInstallId();
        }
        juce::MemoryBlock bytes;
        EXPECT_TRUE (from().loadFileAsData (bytes));
        return bytes;
    }

    // Lists visible and dot-named entries in two passes that don't overlap, so a hidden temporary
    // file shows up and no name comes twice. A missing folder gives an empty list.
    juce::StringArray namesIn (const juce::File& folder) const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
            names.add (f.getFileName());
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".*"))
            names.add (f.getFileName());
        return names;
    }

    yb::test::TempFolder home;
};

// A file that can't be read gives an empty block, which never equals the non-empty contents the
// tests compare it with.
juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock bytes;
    f.loadFileAsData (bytes);
    return bytes;
}
} // namespace

TEST_F (SettingsMoveTest, MovesOnceKeepingEveryByteAndThePrivacy)
{
    const auto old = writeOldFile();

    EXPECT_EQ (yb::moveSettingsFile (from(), to()), yb::SettingsMove::moved);
    EXPECT_EQ (bytesOf (to()), old);
    EXPECT_EQ (modeOf (to()), 0600);
    EXPECT_EQ (modeOf (to().getParentDirectory()), 0700);
    EXPECT_FALSE (from().exists());
    EXPECT_FALSE (from().getParentDirectory().exists()) << "the emptied ~/Yarrowby goes too";
    EXPECT_EQ (namesIn (to().getParentDirectory()), juce::StringArray ("Yarrowby Artist.settings"))
        << "no temporary file is left behind";

    // Opened for reading and given no new value, so the byte comparison at the end still holds.
    yb::SettingsFile moved (to());
    EXPECT_EQ (moved.getValue (yb::settingsKeys::artistName), "Mara");

    // A later start finds nothing to move and changes nothing.
    EXPECT_EQ (yb::moveSettingsFile (from(), to()), yb::SettingsMove::nothingToMove);
    EXPECT_EQ (bytesOf (to()), old);
}

TEST_F (SettingsMoveTest, AWriteThatFailsHalfwayLeavesTheOldFileAsItWas)
{
    const auto old = writeOldFile();
    // The file must be well above the 4096-byte limit, or the copy would fit and nothing would
    // fail.
    ASSERT_GT (old.getSize(), 8192u);

    // The disk refuses the copy after its first 4 KiB, as a full disk would.
    struct rlimit before {};
    ::getrlimit (RLIMIT_FSIZE, &before);
    // By default SIGXFSZ ends the process. Ignored, it lets the oversized write return an error
    // that the move can handle.
    const auto previousSignal = ::signal (SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // Lowering just the soft limit lets the process raise it again without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);

    // The limit holds for the whole process, so the result is stored and checked only after the
    // limit and the signal handler are restored.
    const auto result = yb::moveSettingsFile (from(), to());

    ::setrlimit (RLIMIT_FSIZE, &before);
    ::signal (SIGXFSZ, previousSignal);

    EXPECT_EQ (result, yb::SettingsMove::kept);
    EXPECT_EQ (bytesOf (from()), old) << "the old file is untouched";
    EXPECT_FALSE (to().exists()) << "no half file at the new place, which would win over the old one";
    EXPECT_TRUE (namesIn (to().getParentDirectory()).isEmpty()) << "the partial copy is removed";

    // The next start, with room on the disk, completes the move.
    EXPECT_EQ (yb::moveSettingsFile (from(), to()), yb::SettingsMove::moved);
    EXPECT_EQ (bytesOf (to()), old);
    EXPECT_FALSE (from().exists());
}

TEST_F (SettingsMoveTest, AFileAlreadyAtTheNewPlaceWins)
{
    struct Case
    {
        const char* what;
        bool sameBytes;
        yb::SettingsMove result;
        bool oldRemains;
    };
    const Case cases[] {
        { "a move stopped after its rename: the old copy is removed", true, yb::SettingsMove::finished, false },
        { "both used since: neither is touched", false, yb::SettingsMove::kept, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto old = writeOldFile();
        ASSERT_TRUE (to().getParentDirectory().createDirectory());
        juce::MemoryBlock present = old;
        // The 14 bytes leave out the terminating zero and make the new file differ from the old in
        // size and content.
        if (! c.sameBytes)
            present.append ("<!-- newer -->", 14);
        ASSERT_TRUE (to().replaceWithData (present.getData(), present.getSize()));

        EXPECT_EQ (yb::moveSettingsFile (from(), to()), c.result);
        EXPECT_EQ (bytesOf (to()), present);
        EXPECT_EQ (from().existsAsFile(), c.oldRemains);
        if (c.oldRemains)
            EXPECT_EQ (bytesOf (from()), old);

        // Both rounds share one temporary home, so the folders are cleared to keep the first
        // round's files out of the second.
        from().getParentDirectory().deleteRecursively();
        to().getParentDirectory().deleteRecursively();
    }
}

TEST_F (SettingsMoveTest, KeepsTheOldFolderWhenItHoldsAnythingElse)
{
    writeOldFile();
    const auto other = from().getSiblingFile ("notes.txt");
    ASSERT_TRUE (other.replaceWithText ("the artist's own file"));

    EXPECT_EQ (yb::moveSettingsFile (from(), to()), yb::SettingsMove::moved);
    // Just the settings file goes; its folder has to stay because notes.txt is still in it.
    EXPECT_FALSE (from().exists());
    EXPECT_EQ (other.loadFileAsString(), "the artist's own file");
}

TEST_F (SettingsMoveTest, StartUpMovesFromTheHomeToTheConfigFolder)
{
    yb::test::ScopedEnvironment env;
    env.set ("HOME", home.get().getFullPathName().toRawUTF8()).set ("XDG_CONFIG_HOME", nullptr);
    // Both paths are asserted before anything is written, because moveFormerSettings takes no
    // arguments and would work on other files if the environment had not taken effect.
    ASSERT_EQ (yb::formerSettingsFile(), from()) << "where JUCE's default put it";
    ASSERT_EQ (yb::defaultSettingsFile(), to());
    const auto old = writeOldFile();

    EXPECT_EQ (yb::moveFormerSettings(), yb::SettingsMove::moved);

    // What the controller then opens by default is the moved file.
    EXPECT_EQ (MainComponent::Places().settingsFile, to());
    EXPECT_EQ (bytesOf (to()), old);
}
