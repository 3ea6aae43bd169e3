#pragma once
// Gives back their sidecars to take files that a crash or power loss left
// without one. Message thread, once at start-up, before anything writes takes
// and before the song library tidies the folders.

#include <juce_core/juce_core.h>

namespace yb
{
// Looks at the take files directly in root and in its visible folders. A take
// file ("take-…wav") without a sidecar is kept and gets a sidecar built from
// the note written when it opened (or, lacking that, from its name and its
// folder's song), its length read from the file itself and `ongoing` false.
// Returns the number of sidecars written.
int recoverTakes (const juce::File& root);
} // namespace yb
