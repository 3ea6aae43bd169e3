// Closing the window never waits for the network: a controller whose booth
// lookup and relay connection both hang goes at once. Each case runs the
// controller in a child process (tests/helpers/QuittingChild.cpp) with a
// mount and network namespace of its own, where /etc/resolv.conf names a
// loopback server that takes every question and answers none: a name lookup
// that hangs, on this machine alone, without touching its resolver.

#include <gtest/gtest.h>

#include "support/TempFolder.h"

namespace
{
struct Hang
{
    const char* name;
    const char* mode;
};

void PrintTo (const Hang& h, std::ostream* os)
{
    *os << h.name;
}

class Quitting : public ::testing::TestWithParam<Hang>
{
};
} // namespace

TEST_P (Quitting, TakesUnderASecondWhileTheLookupsHang)
{
    yb::test::TempFolder folder;
    const auto resolvConf = folder / "resolv.conf";
    // The longest a resolver may be waited for: far longer than the bound.
    ASSERT_TRUE (resolvConf.replaceWithText ("nameserver 127.0.0.1\noptions timeout:20 attempts:1\n"));

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray {
        "/usr/bin/unshare", "--mount", "--net", "/bin/sh", "-c",
        R"(ip link set lo up && mount --bind "$1" /etc/resolv.conf && exec "$2" "$3" "$4")",
        "sh", resolvConf.getFullPathName(), YB_QUITTING_CHILD, GetParam().mode, folder.get().getFullPathName() }));

    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (5000));
    ASSERT_EQ (child.getExitCode(), 0u) << output;

    // Its one line of figures; the audio libraries may have said things too.
    juce::String figure;
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.isNotEmpty() && line.containsOnly ("0123456789"))
            figure = line;

    ASSERT_TRUE (figure.isNotEmpty()) << output;
    EXPECT_LT (figure.getIntValue(), 1000) << "ms to close the window";
}

INSTANTIATE_TEST_SUITE_P (Session, Quitting,
                          testing::Values (Hang { "RelayNameNobodyAnswersFor", "name" },
                                           Hang { "RelayThatNeverAnswersItsHandshake", "handshake" }),
                          [] (const testing::TestParamInfo<Hang>& info) { return std::string (info.param.name); });
