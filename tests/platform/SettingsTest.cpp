#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/Settings.h"
#include "session/MainComponent.h"
#include "support/TempFolder.h"

namespace
{
int modeOf (const juce::File& f)
{
    struct stat info {};
    ::stat (f.getFullPathName().toRawUTF8(), &info);
    return (int) (info.st_mode & 0777);
}
} // namespace

TEST (Settings, DefaultPlaceFollowsTheOptions)
{
    const auto file = yb::settingsOptions().getDefaultFile();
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
        settings.ensureInstallId();
        EXPECT_EQ (modeOf (file), 0600);
        EXPECT_EQ (modeOf (file.getParentDirectory()), 0700);

        settings.setValue (yb::settingsKeys::accountToken, "secret");
        settings.saveIfNeeded();
        EXPECT_EQ (modeOf (file), 0600);

        // The delayed save runs on the message thread's timer.
        settings.setValue (yb::settingsKeys::accountToken, "secret-2");
        const auto deadline = juce::Time::getMillisecondCounter() + 8000;
        while (! file.loadFileAsString().contains ("secret-2") && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        ASSERT_TRUE (file.loadFileAsString().contains ("secret-2"));
        EXPECT_EQ (modeOf (file), 0600);

        settings.setValue (yb::settingsKeys::accountToken, "secret-3");
    } // saved at destruction

    EXPECT_TRUE (file.loadFileAsString().contains ("secret-3"));
    EXPECT_EQ (modeOf (file), 0600);
}
