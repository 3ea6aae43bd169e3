#pragma once
// Static configuration and the two text cleaners for session codes and names.
// Any thread: everything here is pure or constant.

#include <juce_core/juce_core.h>

namespace yb
{
// Upper-case letters without I, L and O, and the digits 2 to 9: nothing that
// reads like another character.
extern const juce::String codeAlphabet;

// Set when the program is built (see cmake/Deployment.cmake).
extern const juce::String relayUrl;
extern const juce::String apiUrl;

inline constexpr int codeLength = 8;

// Upper case, then only the characters of codeAlphabet: a typed "abcd-2345"
// becomes "ABCD2345"; I, L, O, 0 and 1 vanish rather than being guessed at.
juce::String cleanCode (const juce::String& typed);

// A cleaned code is valid when it has exactly codeLength characters.
bool isValidCode (const juce::String& cleaned);

// "ABCD2345" -> "ABCD-2345". Does not clean its argument.
juce::String formatCode (const juce::String& code);

// Decodes UTF-8 bytes from outside; malformed, overlong, surrogate and
// out-of-range sequences each become U+FFFD.
juce::String decodeUtf8 (const uint8_t* bytes, size_t size);
juce::String decodeUtf8 (const juce::MemoryBlock& bytes);

// Trims, drops control characters and DEL, replaces malformed UTF-8 with
// U+FFFD, keeps at most `limit` code points, trims again.
juce::String tidyText (const juce::String& text, int limit);

// tidyText for names: at most 40 code points.
juce::String tidyName (const juce::String& name);
} // namespace yb
