/*
 * Holds one token in memory and keeps it in the keyring or the settings file. The constructor asks
 * the keyring once, and set and clear go by that answer for the object's whole life. A token found
 * in the settings is removed there only after the keyring has stored it, so a failed store does
 * not lose it.
 */
#include "platform/AccountToken.h"

#include "platform/Keyring.h"

namespace yb
{
namespace
{
const char* const keyringLabel = "Yarrowby Artist sign-in";
} // namespace

AccountToken::AccountToken (SettingsFile& s, juce::String serviceIn)
    : settings (s),
      service (std::move (serviceIn))
{
    const auto inFile = settings.getValue (settingsKeys::accountToken);
    const auto found = keyring::find (service);
    keyringAnswered = found.reached;

    if (! keyringAnswered)
    {
        token = acceptable (inFile) ? inFile : juce::String();
        return;
    }

    if (acceptable (inFile))
    {
        // Written by a version that had no keyring, or while none answered:
        // the newest token there is, so it replaces what the keyring holds.
        token = inFile;
        keptInKeyring = keyring::store (service, keyringLabel, inFile);

        if (keptInKeyring)
            dropFromSettings();

        return;
    }

    // An unacceptable keyring entry is left where it is, and the token stays empty.
    if (found.secret.has_value() && acceptable (*found.secret))
    {
        token = *found.secret;
        keptInKeyring = true;
    }
}

bool AccountToken::set (const juce::String& newToken)
{
    if (! acceptable (newToken))
        return false;

    token = newToken;
    keptInKeyring = keyringAnswered && keyring::store (service, keyringLabel, newToken);

    if (keptInKeyring)
    {
        dropFromSettings();
    }
    else
    {
        // Should the keyring still hold an older token, this one wins at the next start, because
        // the constructor prefers the settings.
        settings.setValue (settingsKeys::accountToken, newToken);
        settings.saveIfNeeded();
    }

    return true;
}

void AccountToken::clear()
{
    token = {};
    keptInKeyring = false;

    if (keyringAnswered)
        keyring::erase (service);

    dropFromSettings();
}

bool AccountToken::acceptable (const juce::String& candidate)
{
    if (candidate.isEmpty() || candidate.length() > maxLength)
        return false;

    // A line break inside the token would end its header line early.
    for (auto p = candidate.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p <= 0x20 || *p >= 0x7f)
            return false;

    return true;
}

void AccountToken::dropFromSettings()
{
    if (! settings.containsKey (settingsKeys::accountToken))
        return;

    settings.removeValue (settingsKeys::accountToken);
    settings.saveIfNeeded();
}
} // namespace yb
