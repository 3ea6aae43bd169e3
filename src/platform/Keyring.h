#pragma once
// The desktop's keyring, holding this application's secrets: on Linux the
// Secret Service (GNOME Keyring, KeePassXC and others), reached
// through libsecret. Message thread: every call waits for the desktop's
// answer, which may include an unlock prompt, so callers keep what they read.

#include <juce_core/juce_core.h>

#include <optional>

namespace yb::keyring
{
// What a lookup found. `reached` is false when no keyring answered (none
// runs, or there is no desktop session); `secret` is empty when none is kept
// under that name.
struct Found
{
    bool reached = false;
    std::optional<juce::String> secret;
};

// The secrets are kept by the service they belong to (its base URL), so a
// build that talks to another service keeps a token of its own.
Found find (const juce::String& service);

// True when the keyring holds `secret` for `service` afterwards. `label` is
// what the desktop's keyring manager shows for it.
bool store (const juce::String& service, const juce::String& label, const juce::String& secret);

// True when the keyring holds nothing for `service` afterwards.
bool erase (const juce::String& service);
} // namespace yb::keyring
