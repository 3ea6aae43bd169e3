#pragma once
// File operations that never leave half a file behind and never overwrite
// what is already there. Any thread: each call works on the file system alone.

#include <juce_core/juce_core.h>

#include <optional>

namespace yb
{
// Replaces the file's content as one step: the text goes to a hidden temporary
// file in the same folder, reaches the disk, and is then renamed over the
// file. A crash leaves either the old content or the new, never a mix.
bool replaceFileContent (const juce::File& file, const juce::String& text);
// The same for bytes.
bool replaceFileBytes (const juce::File& file, const juce::MemoryBlock& bytes);

// Creates the file empty, failing when anything of that name already exists.
bool createNewFile (const juce::File& file);

// Renames a file or folder, failing rather than replacing anything at the
// target. A change of letter case only is done in place also on a file
// system that ignores case.
bool moveWithoutReplacing (const juce::File& from, const juce::File& to);

// Hidden files this program leaves in a take folder for a moment: the
// temporary files of replaceFileContent and the notes of takes being written.
bool isOwnTemporaryFile (const juce::File& file);

// Multi-line JSON (CR LF line ends) written with replaceFileContent.
bool writeJsonFile (const juce::File& file, const juce::var& value);

// The file's JSON object; nothing when the file is missing, too large to be
// ours, or not a JSON object.
std::optional<juce::var> readJsonObject (const juce::File& file);
} // namespace yb
