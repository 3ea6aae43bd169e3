// Where the account token is kept: the desktop's keyring when one runs (a
// real GNOME Keyring on a private bus), else the owner-only settings file;
// and which tokens are refused because they could not be a header line.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/AccountToken.h"
#include "support/PrivateKeyring.h"
#include "support/TempFolder.h"

namespace
{
const juce::String service = "https://api.example.com";

// The permission bits alone. A file that cannot be read with stat gives 0, because info starts
// zeroed.
int modeOf (const juce::File& f)
{
    struct stat info {};
    ::stat (f.getFullPathName().toRawUTF8(), &info);
    return (int) (info.st_mode & 0777);
}

// gtest builds a new fixture for each test, so each one starts with its own temporary home and no
// settings file.
class AccountTokenTest : public ::testing::Test
{
protected:
    juce::File settingsFile() const { return home / "Yarrowby/Yarrowby Artist.settings"; }
    // Reads the file from disk again each time, so a value that is merely held in memory does not
    // count.
    bool fileHolds (const juce::String& text) const { return settingsFile().loadFileAsString().contains (text); }

    // As an older version left it: the token in the settings file.
    void leaveInSettings (const juce::String& token) const
    {
        // Goes out of scope at the end of this function, so the token is on disk before a test
        // opens its own SettingsFile on the same path.
        yb::SettingsFile settings (settingsFile());
        settings.setValue (yb::settingsKeys::accountToken, token);
    }

    yb::test::TempFolder home;
};
} // namespace

TEST_F (AccountTokenTest, WithoutAKeyringTheOwnerOnlySettingsFileKeepsIt)
{
    const juce::String token = "tok-1.abc_DEF~";
    {
        // The inner block closes this SettingsFile before the second one is opened, so the token
        // can reach the second one through the file alone.
        yb::SettingsFile settings (settingsFile());
        yb::AccountToken stored (settings, service);
        EXPECT_TRUE (stored.isEmpty());

        ASSERT_TRUE (stored.set (token));
        EXPECT_EQ (stored.get(), token);
        EXPECT_FALSE (stored.inKeyring());
        // Saved at once, and private.
        EXPECT_TRUE (fileHolds (token));
        EXPECT_EQ (modeOf (settingsFile()), 0600);
    }

    yb::SettingsFile settings (settingsFile());
    yb::AccountToken again (settings, service);
    EXPECT_EQ (again.get(), token) << "it survives a restart";

    // Clearing has to remove the key from the file as well as its value.
    again.clear();
    EXPECT_TRUE (again.isEmpty());
    EXPECT_FALSE (fileHolds (token));
    EXPECT_FALSE (fileHolds (yb::settingsKeys::accountToken));
}

TEST_F (AccountTokenTest, TokensThatCouldNotBeAHeaderLineAreRefused)
{
    const juce::String longest = juce::String::repeatedString ("t", yb::AccountToken::maxLength);

    // The line is drawn at printable ASCII without the space, and at maxLength characters. A
    // trailing line feed is refused, not trimmed off.
    const struct
    {
        const char* name;
        juce::String token;
        bool accepted;
    } cases[] = {
        { "plain", "abc123", true },
        { "every printable mark", "!#$%&'*+-./:;<=>?@[]^_`{|}~\"\\()", true },
        { "the longest", longest, true },
        { "one longer", longest + "t", false },
        { "empty", "", false },
        { "a space", "abc def", false },
        { "a header after CR LF", "abc\r\nX-Injected: 1", false },
        { "a line feed", "abc\n", false },
        { "a tab", "abc\tdef", false },
        { "DEL", "abc\x7f", false },
        { "outside ASCII", juce::String::fromUTF8 ("t\xc3\xb6ken"), false },
    };

    yb::SettingsFile settings (settingsFile());
    yb::AccountToken stored (settings, service);
    // A known value to compare with: accepted cases below are put to acceptable() but never
    // stored, so "before" must still be there after each refusal.
    ASSERT_TRUE (stored.set ("before"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (yb::AccountToken::acceptable (c.token), c.accepted);

        if (! c.accepted)
        {
            EXPECT_FALSE (stored.set (c.token));
            EXPECT_EQ (stored.get(), "before") << "a refused token changes nothing";
        }
    }
}

TEST_F (AccountTokenTest, AHeaderBreakingTokenInTheSettingsFileIsNotUsed)
{
    // Written straight through SettingsFile, because AccountToken::set would refuse it. The check
    // must therefore also happen on reading.
    leaveInSettings ("abc\r\nX-Injected: 1");
    yb::SettingsFile settings (settingsFile());
    yb::AccountToken stored (settings, service);
    EXPECT_TRUE (stored.isEmpty());
}

// Against a real Secret Service.

TEST_F (AccountTokenTest, KeyringOldTokenInTheSettingsFileMovesIntoTheKeyring)
{
    // Outside the private keyring the test hands over to the helper and returns; what follows runs
    // only where inPrivateKeyring() is true.
    if (! yb::test::inPrivateKeyring())
        return yb::test::runInPrivateKeyring();

    leaveInSettings ("old-token-1");
    ASSERT_TRUE (fileHolds ("old-token-1"));
    {
        // Creating the AccountToken and reading it is enough to move the token; nothing here calls
        // set(). The file is looked at after the block, once this SettingsFile has gone.
        yb::SettingsFile settings (settingsFile());
        yb::AccountToken stored (settings, service);
        EXPECT_EQ (stored.get(), "old-token-1");
        EXPECT_TRUE (stored.inKeyring());
    }

    EXPECT_EQ (yb::test::keyringSecretFor (service), "old-token-1");
    EXPECT_FALSE (fileHolds ("old-token-1"));
    EXPECT_EQ (modeOf (settingsFile()), 0600);

    // A start with a settings file that never saw it still finds it.
    const auto otherFile = home / "elsewhere/Yarrowby Artist.settings";
    // A path that was never written to, so a token found through it can only have come from the
    // keyring.
    yb::SettingsFile other (otherFile);
    yb::AccountToken fromKeyring (other, service);
    EXPECT_EQ (fromKeyring.get(), "old-token-1");

    // Kept per service: a build for another one has no token.
    yb::AccountToken otherService (other, "http://127.0.0.1:47002");
    EXPECT_TRUE (otherService.isEmpty());
}

TEST_F (AccountTokenTest, KeyringKeepsTheTokenAndTheSettingsFileNever)
{
    if (! yb::test::inPrivateKeyring())
        return yb::test::runInPrivateKeyring();

    {
        yb::SettingsFile settings (settingsFile());
        yb::AccountToken stored (settings, service);
        ASSERT_TRUE (stored.set ("first-token"));
        // The second call must replace the first entry, not add one beside it.
        ASSERT_TRUE (stored.set ("second-token"));
        EXPECT_TRUE (stored.inKeyring());
        EXPECT_EQ (stored.get(), "second-token");
        EXPECT_EQ (yb::test::keyringSecretFor (service), "second-token");
        // Forces out any pending change, so that a token left among the settings would show up in
        // the file check below.
        settings.saveIfNeeded();
    }

    // Both values end in "token", so one search covers the two.
    EXPECT_FALSE (fileHolds ("token"));

    yb::SettingsFile settings (settingsFile());
    yb::AccountToken again (settings, service);
    EXPECT_EQ (again.get(), "second-token");

    again.clear();
    EXPECT_TRUE (again.isEmpty());
    EXPECT_EQ (yb::test::keyringSecretFor (service), "");

    // A fresh object has to look again, which shows that the token is gone from where it was kept
    // and not just from the memory of the one that cleared it.
    yb::AccountToken afterClear (settings, service);
    EXPECT_TRUE (afterClear.isEmpty());
}
