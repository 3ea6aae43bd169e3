// Runs the tests inside one JUCE GUI context, so that message-thread objects,
// fonts and singletons are set up once and torn down cleanly at exit.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/AudioServerLock.h"

#include <cstdlib>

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

    yb::test::shareAudioServers();
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
