/*
 * Starts a Python child, reads the port from its first output line and keeps the child until the
 * destructor kills and reaps it.
 */
#include "support/ChildServer.h"

namespace yb::test
{
ChildServer::ChildServer (juce::StringArray arguments)
{
    arguments.insert (0, "/usr/bin/python3");
    // Unbuffered output, so the port line reaches the pipe at once instead of waiting in Python's
    // buffer.
    arguments.insert (1, "-u");

    if (! process.start (arguments, juce::ChildProcess::wantStdOut))
        return;

    // Read the first line byte by byte: it carries the port.
    juce::String line;
    char c = 0;
    const auto deadline = juce::Time::getMillisecondCounter() + 15000;

    while (juce::Time::getMillisecondCounter() < deadline && process.isRunning())
    {
        if (process.readProcessOutput (&c, 1) != 1)
            continue;

        if (c == '\n')
            break;

        line += juce::String::charToString ((juce::juce_wchar) (uint8_t) c);
    }

    // Empty or non-numeric text gives 0, which started() reports as a failure.
    port = line.trim().getIntValue();
}

ChildServer::~ChildServer()
{
    if (process.isRunning())
        process.kill();

    process.waitForProcessToFinish (5000);
}
} // namespace yb::test
