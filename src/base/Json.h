#pragma once
// The one reader of JSON text from outside: the relay's control texts and the
// sidecar and song files on disk. Any thread: pure.

#include <juce_core/juce_core.h>

#include <optional>

namespace yb
{
// JUCE's reader recurses once per level of nesting, so a text of a few
// hundred thousand '[' runs it off the stack. Nothing this program reads nests
// deeper than four levels.
inline constexpr int maxJsonDepth = 64;

// Sidecar and song files are refused above 1 MiB before they are read, and
// the relay's texts are a few hundred bytes; a larger text is nobody's we
// know. The cap also bounds what one text can make the reader allocate.
inline constexpr int maxJsonBytes = 1 << 20;

// The object or array the text holds. Nothing when the text is not JSON, is
// empty or a bare value, nests arrays and objects deeper than maxJsonDepth,
// closes more than it opened, or is longer than maxJsonBytes in UTF-8.
std::optional<juce::var> parseJson (const juce::String& text);
} // namespace yb
