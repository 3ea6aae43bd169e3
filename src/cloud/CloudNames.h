#pragma once
// What the service says about the cloud's files, read as this program
// believes it: the file listing, the names it hands out and the sidecars it
// sends back. Any thread: pure.

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <set>

namespace yb
{
// A name from the service becomes a file name here only when it is one plain
// file name: not empty, no separator, not "." or "..", not hidden, no control
// character, and short enough for any file system.
bool isPlainFileName (const juce::String& name);

struct CloudListing
{
    std::map<juce::String, juce::int64> files; // object name -> upload time in ms (>= 0)
    std::set<juce::String> deleted;            // names the artist deleted from the cloud
};

// The listing's answer: nothing when it is not an object with a `files`
// array. Entries without a plain name or a believable time are passed over,
// and at most mostCloudFiles of each list are read.
std::optional<CloudListing> parseCloudListing (const juce::String& text);
inline constexpr int mostCloudFiles = 200000;

// A sidecar as downloaded: a JSON object of at most maxJsonBytes, else nothing.
std::optional<juce::var> parseSidecar (const juce::MemoryBlock& bytes);

// Two sidecars describe the same recording: the same `session`, `startSample`
// and `lengthSamples`. What a move to another song changes (`song`,
// `songName`, `source`) may differ.
bool sameRecording (const juce::var& a, const juce::var& b);
} // namespace yb
