#pragma once
// Takes between the disk's WAV and the cloud's FLAC, a block at a time, so
// that a long take never sits in memory whole. Any thread but the audio
// thread; a long take takes seconds. keepGoing is asked between blocks: when
// it says no, the work stops and fails.

#include <juce_core/juce_core.h>

#include <functional>

namespace yb
{
using KeepGoing = std::function<bool()>;

// Writes the WAV's audio as FLAC (its rate and channels, 24 bits) into
// `flac`, replacing it. False, with `flac` deleted, when the WAV is no take
// this program believes or anything fails.
bool wavToFlac (const juce::File& wav, const juce::File& flac, const KeepGoing& keepGoing);

// Decodes a FLAC file into `wav` (its rate and channels, 24 bits) through
// the sibling file of wav's name + ".part", which is moved onto `wav` only
// once it is whole. False when the file holds no FLAC this program believes
// or anything fails; the ".part" file is then deleted, and `wav` untouched.
bool flacToWav (const juce::File& flac, const juce::File& wav, const KeepGoing& keepGoing);

// The sibling that flacToWav writes first.
juce::File partFileFor (const juce::File& wav);
} // namespace yb
