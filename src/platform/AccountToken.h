#pragma once
// The account's access token, through which every reader and writer of it
// goes. It is kept in the desktop's keyring where one answers, else in the
// owner-only settings file; a token an older version left in the settings
// file moves into the keyring once one answers. It is read once and held in
// memory: the view model asks for it twenty times a second, and a keyring
// call can wait on the desktop. It is a secret: nothing shows or logs it.
// Message thread.

#include "platform/Settings.h"

namespace yb
{
class AccountToken
{
public:
    // `service` is the base URL of the service the token is for.
    AccountToken (SettingsFile& settings, juce::String service);

    const juce::String& get() const { return token; }
    bool isEmpty() const { return token.isEmpty(); }

    // Keeps a new token, in the keyring when it takes it, else in the
    // settings file (saved at once). A token that fails `acceptable` is
    // refused (false) and nothing changes.
    bool set (const juce::String& newToken);

    // Forgets the token, wherever it is kept.
    void clear();

    // True while the keyring holds the token (and the settings file not).
    bool inKeyring() const { return keptInKeyring; }

    // The token becomes a header line: printable ASCII without spaces, and
    // at most maxLength characters.
    static bool acceptable (const juce::String& token);
    static constexpr int maxLength = 4096;

private:
    void dropFromSettings();

    SettingsFile& settings;
    const juce::String service;
    juce::String token;
    bool keyringAnswered = false;
    bool keptInKeyring = false;
};
} // namespace yb
