#pragma once
// Starts a helper server (a Python script run by Debian's python3) on a free
// loopback port and stops it when the test ends. The script must print its
// port on the first line of its standard output.

#include <juce_core/juce_core.h>

namespace yb::test
{
class ChildServer
{
public:
    explicit ChildServer (juce::StringArray arguments);
    ~ChildServer();

    ChildServer (const ChildServer&) = delete;
    ChildServer& operator= (const ChildServer&) = delete;

    bool started() const { return port > 0; }
    int getPort() const { return port; }
    juce::String baseUrl() const { return "http://127.0.0.1:" + juce::String (port); }

private:
    juce::ChildProcess process;
    int port = 0;
};

inline juce::String fixturePath (const juce::String& name)
{
    return juce::File (YB_TEST_FIXTURES).getChildFile (name).getFullPathName();
}
} // namespace yb::test
