/*
 * Runs helper programs to their end and judges them by exit code and output. A keyring test is
 * started again as a child of this same program, filtered to its own name, and the child's result
 * becomes expectations in the parent. Both that rerun and the secret lookup go through runToEnd,
 * which reads output under a deadline.
 */
#include "support/PrivateKeyring.h"

#include "support/ChildServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace yb::test
{
namespace
{
// Leaves exitCode at -1 when the command can't start or is killed at the deadline; the returned
// text then says which.
juce::String runToEnd (const juce::StringArray& command, int streams, int timeoutMs, int& exitCode)
{
    juce::ChildProcess child;
    exitCode = -1;

    if (! child.start (command, streams))
        return "could not start " + command.joinIntoString (" ");

    juce::MemoryOutputStream output;
    char buffer[4096];
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // Output is read while waiting, since a child that fills its pipe would otherwise block and
    // never exit.
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        const auto got = child.readProcessOutput (buffer, sizeof (buffer));

        if (got > 0)
            output.write (buffer, (size_t) got);
        else if (! child.isRunning())
            break;
        else
            juce::Thread::sleep (5);
    }

    if (child.isRunning())
    {
        child.kill();
        output << "\n(killed after " << timeoutMs << " ms)";
    }
    else
    {
        exitCode = (int) child.getExitCode();
    }

    return output.toString();
}
} // namespace

bool inPrivateKeyring()
{
    return std::getenv ("YB_TEST_PRIVATE_KEYRING") != nullptr;
}

void runInPrivateKeyring()
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto name = juce::String (test->test_suite_name()) + "." + test->name();
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

    int exitCode = -1;
    // Standard error is collected too, so a failed expectation shows why the child failed.
    const auto output = runToEnd ({ "dbus-run-session", "--", "/bin/sh", fixturePath ("with_keyring.sh"),
                                    self.getFullPathName(), "--gtest_filter=" + name },
                                  juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr, 90000, exitCode);

    EXPECT_EQ (exitCode, 0) << output;
    // A filter that matched nothing passes too; this one must have run.
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
}

juce::String keyringSecretFor (const juce::String& service)
{
    int exitCode = -1;
    const auto output = runToEnd ({ "secret-tool", "lookup", "service", service },
                                  juce::ChildProcess::wantStdOut, 20000, exitCode);
    // On failure the text may be runToEnd's own message, which must not pass for a secret.
    return exitCode == 0 ? output : juce::String();
}
} // namespace yb::test
