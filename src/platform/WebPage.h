#pragma once
// Opens a page in the desktop's web browser, for signing in and for the
// account's pages on the service. Message thread.

#include <juce_core/juce_core.h>

namespace yb
{
// True for the pages openWebPage will open: https://, or http:// to a
// loopback host (the rule of httpCall), written only in the characters a
// URL may hold (RFC 3986: no spaces, quotes, backslashes or control
// characters, nothing outside ASCII), and at most maxWebPageUrl long.
bool isOpenableUrl (const juce::String& url);
inline constexpr int maxWebPageUrl = 8192;

// Hands the URL to the desktop's opener (xdg-open on Linux, found on PATH)
// as one argument of its own, never through a shell. False when the URL is
// refused or the opener could not be started; what the browser does with
// the page afterwards is not known here.
bool openWebPage (const juce::String& url);
} // namespace yb
