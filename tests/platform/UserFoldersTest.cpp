// The user's folders as a Linux desktop names them: the config folder from
// XDG_CONFIG_HOME, the music folder from user-dirs.dirs in it, and through
// them the controller's default places for its settings and its takes.

#include <gtest/gtest.h>

#include "platform/UserFolders.h"
#include "session/MainComponent.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace
{
// One user-dirs.dirs text and the folder it must yield. Each row's label goes into the failure
// trace, so a failing row can be found in the table.
struct DirsCase
{
    const char* what;
    const char* text;
    const char* expected; // relative to the home unless it starts with '/'; null: none
};

const DirsCase dirsCases[] {
    { "as xdg-user-dirs-update writes it", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n",
      "Musik" },
    { "an absolute path", "XDG_MUSIC_DIR=\"/srv/audio/music\"\n", "/srv/audio/music" },
    { "the home itself (the folder switched off)", "XDG_MUSIC_DIR=\"$HOME/\"\n", "" },
    { "escaped quote and space in the name", "XDG_MUSIC_DIR=\"$HOME/My \\\"Music\\\" Files\"\n", "My \"Music\" Files" },
    { "spaces around the equals sign and the line", "  XDG_MUSIC_DIR = \"$HOME/Tunes\"  \n", "Tunes" },
    { "the last line wins, as when the shell sources it", "XDG_MUSIC_DIR=\"$HOME/Old\"\nXDG_MUSIC_DIR=\"$HOME/New\"\n", "New" },
    { "a commented-out line", "#XDG_MUSIC_DIR=\"$HOME/Commented\"\n", nullptr },
    { "a relative path", "XDG_MUSIC_DIR=\"Music\"\n", nullptr },
    { "$HOME glued to a name", "XDG_MUSIC_DIR=\"$HOMEWORK/Music\"\n", nullptr },
    { "an unclosed quote", "XDG_MUSIC_DIR=\"$HOME/Music\n", nullptr },
    { "a longer variable that starts alike", "XDG_MUSIC_DIRS=\"$HOME/Other\"\n", nullptr },
    { "only other folders", "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", nullptr },
};
} // namespace

TEST (UserFolders, ReadsTheMusicLineOfUserDirs)
{
    // Only stands in for $HOME while the text is read: nothing here creates the folder, and each
    // row's text comes from memory rather than from a file.
    const juce::File home ("/home/artist");

    for (const auto& c : dirsCases)
    {
        SCOPED_TRACE (c.what);
        // The key goes in without its XDG_ and _DIR parts. It has to match the whole variable
        // name: XDG_MUSIC_DIRS begins with XDG_MUSIC_DIR and still must not count.
        const auto found = yb::readUserDirsLine (c.text, "MUSIC", home);

        if (c.expected == nullptr)
        {
            // The message dereferences found, which is fine because gtest evaluates it only when
            // the expectation fails, that is, when there is a value.
            EXPECT_FALSE (found.has_value()) << found->getFullPathName();
            continue;
        }

        // Stops the whole test, not just this row, because the lines below dereference found.
        ASSERT_TRUE (found.has_value());
        // With this home, "Musik" becomes /home/artist/Musik, while "/srv/audio/music" is taken as
        // it stands.
        const auto expected = c.expected[0] == '/' ? juce::File (c.expected) : home.getChildFile (c.expected);
        EXPECT_EQ (found->getFullPathName(), expected.getFullPathName());
    }
}

// A private home as a desktop session leaves it: user-dirs.dirs in the config
// folder naming a music folder that is not ~/Music.
class UserFoldersHome : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both variables matter: an XDG_CONFIG_HOME inherited from the session running the tests
        // would lead the lookups out of the temporary home.
        env.set ("HOME", home.get().getFullPathName().toRawUTF8()).set ("XDG_CONFIG_HOME", nullptr);
    }

    // The desktop line comes first, so the reader has to pass over another folder's entry to find
    // the music one. A failed ASSERT here leaves only this helper, and the calling test carries
    // on.
    void writeUserDirs (const juce::File& configFolder, const juce::String& musicLine)
    {
        ASSERT_TRUE (configFolder.createDirectory());
        ASSERT_TRUE (configFolder.getChildFile ("user-dirs.dirs")
                         .replaceWithText ("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n" + musicLine + "\n"));
    }

    // Declared before env and so destroyed after it: the folder HOME points to outlasts the
    // changed environment.
    yb::test::TempFolder home;
    yb::test::ScopedEnvironment env;
};

TEST_F (UserFoldersHome, TakesAndSettingsFollowTheDesktopsFolders)
{
    writeUserDirs (home / ".config", "XDG_MUSIC_DIR=\"$HOME/Musique\"");

    // Built only after the file and the environment are in place, since its default values are
    // what the test looks at.
    const MainComponent::Places places;
    EXPECT_EQ (places.takesFolder, home / "Musique/Yarrowby/My Takes")
        << "the folder need not exist yet: " << places.takesFolder.getFullPathName();
    EXPECT_EQ (places.settingsFile, home / ".config/Yarrowby/Yarrowby Artist.settings");
}

TEST_F (UserFoldersHome, ConfigHomeMovesBothTheSettingsAndUserDirs)
{
    const auto config = home / "elsewhere/config";
    writeUserDirs (config, "XDG_MUSIC_DIR=\"" + (home / "audio").getFullPathName() + "\"");
    // A decoy in the default config folder: if the reader looked there despite XDG_CONFIG_HOME,
    // the takes would land under NotThisOne.
    writeUserDirs (home / ".config", "XDG_MUSIC_DIR=\"$HOME/NotThisOne\"");
    env.set ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8());

    const MainComponent::Places places;
    EXPECT_EQ (places.settingsFile, config.getChildFile ("Yarrowby/Yarrowby Artist.settings"));
    EXPECT_EQ (places.takesFolder, home / "audio/Yarrowby/My Takes");
}

TEST_F (UserFoldersHome, FallsBackToTheHomesOwnFolders)
{
    // No user-dirs.dirs, and a relative XDG_CONFIG_HOME, which the XDG rules
    // say to ignore.
    env.set ("XDG_CONFIG_HOME", "relative/config");

    const MainComponent::Places places;
    EXPECT_EQ (yb::userConfigFolder(), home / ".config");
    EXPECT_EQ (places.takesFolder, home / "Music/Yarrowby/My Takes");
    EXPECT_EQ (places.settingsFile, home / ".config/Yarrowby/Yarrowby Artist.settings");
}
