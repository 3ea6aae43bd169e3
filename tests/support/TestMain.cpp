// Runs the tests inside one JUCE GUI context, so that message-thread objects,
// fonts and singletons are set up once and torn down cleanly at exit.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/AudioServerLock.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace
{
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce = nullptr; }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};
} // namespace

int main (int argc, char** argv)
{
    // The tests never reach the keyring of whoever runs them: the session bus
    // points at nothing, so the token goes to the settings file, unless a
    // test runs this program again under a private keyring of its own.
    if (std::getenv ("YB_TEST_PRIVATE_KEYRING") == nullptr)
        ::setenv ("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/yarrowby-tests-have-no-session-bus", 1);

    // Listing the tests (as the build does to register them) starts no
    // server, so it does not queue behind a test that holds them all.
    const auto listing = std::any_of (argv + 1, argv + argc, [] (const char* a)
                                      { return std::string_view (a) == "--gtest_list_tests"; });
    if (! listing)
        yb::test::shareAudioServers();
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
