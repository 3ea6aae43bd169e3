#pragma once
// Tests of the desktop's keyring run against a real Secret Service: the
// running test starts this test program again, filtered to itself, under a
// private D-Bus session with a GNOME Keyring of its own
// (fixtures/with_keyring.sh), and passes when that run passes. The rest of
// the test program never reaches a keyring at all (see TestMain.cpp).
//
//     TEST (Suite, Name)
//     {
//         if (! yb::test::inPrivateKeyring())
//             return yb::test::runInPrivateKeyring();
//         ... the test, against the private keyring ...
//     }

#include <juce_core/juce_core.h>

namespace yb::test
{
bool inPrivateKeyring();

// Runs the current test in the child and records a failure, with the
// child's output, unless it ran and passed there.
void runInPrivateKeyring();

// The secret the keyring holds for a service, as a second client of the
// Secret Service (secret-tool) reads it; empty when it holds none.
juce::String keyringSecretFor (const juce::String& service);
} // namespace yb::test
