#pragma once
// The takes the account holds in the cloud, as the backup's listing describes
// them. Any thread: pure.

#include <juce_core/juce_core.h>

#include <optional>
#include <set>
#include <vector>

namespace yb
{
struct CloudTake
{
    juce::String stem;       // the cloud objects are stem + ".flac" and stem + ".json"
    juce::String song;       // the song's id, empty for takes filed before songs
    juce::String songName;
    juce::String source;
    int take = 0;
    int startBar = 1;
    double seconds = 0.0;
    juce::int64 lengthSamples = 0;
    double uploaded = 0.0;   // seconds since 1970
    bool downloaded = false; // a WAV of this stem is on disk
};

// The highest bar a take is listed as starting at; the sidecars the program
// writes stay far below it.
inline constexpr int maxListedStartBar = 1'000'000;
// Ten hours at 384 kHz: more than any take.
inline constexpr juce::int64 maxListedSamples = juce::int64 (384000) * 36000;

// One entry of the listing, or nothing when it is not an object with a stem
// that is one plain file name, or when a number it holds is not finite or
// out of range.
std::optional<CloudTake> readCloudTake (const juce::var& entry);

// Every readable entry of the listing's `takes` array that is not among the
// deleted stems, in listing order.
std::vector<CloudTake> readCloudTakes (const juce::var& takes, const std::set<juce::String>& deleted);

// The first take of the list recorded in a session of that source and filed
// in a song; nothing for the empty source.
const CloudTake* firstFiledTakeOf (const std::vector<CloudTake>& takes, const juce::String& source);
} // namespace yb
