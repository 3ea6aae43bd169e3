#pragma once
// Listening back: a lane's take files, or a take downloaded from the cloud,
// turned into what the engine plays, at the engine's rate. Any thread: these
// only read files and bytes and build a new object, and may take seconds for
// a long take, so the message thread hands them to a worker.

#include "audio/Engine.h"
#include "takes/TakeLane.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace yb
{
// The most one listen holds, two hours at 48 kHz: the engine counts its
// samples in an int, and this is already some 1.4 GB of memory.
inline constexpr int mostListenSamples = 345600000;
// The longest stretch of a cloud take played, in seconds.
inline constexpr double longestCloudTake = 1800.0;

// Audio at rates outside these is not audio a take is recorded or played at:
// a header that says otherwise is not believed.
inline constexpr double lowestTakeRate = 8000.0;
inline constexpr double highestTakeRate = 384000.0;

// A reader whose header this program believes: a real rate, a channel count
// and sample size that audio has, and a length that fits in an int and that
// the bytes can hold. The last keeps a header of a few bytes from asking
// for gigabytes of silence. `bytes` is the stream's length.
std::unique_ptr<juce::AudioFormatReader> trustedReader (std::unique_ptr<juce::InputStream> in, juce::int64 bytes);

// The lane's parts as the engine plays them on a device at deviceRate, in
// time with the beat they were recorded to: every file's first channel,
// converted to the device's rate, one stretch per file, at most mostSamples
// in all. Files that cannot be read are left out; nothing when none could
// be. keepGoing is asked now and then; when it says no, the work stops and
// gives nothing.
std::unique_ptr<Engine::Listen> listenTo (const std::vector<TakeLane::Part>& parts, double deviceRate,
                                          const std::function<bool()>& keepGoing = {},
                                          int mostSamples = mostListenSamples);

// A downloaded take (any of the basic formats) as the engine plays it at
// deviceRate: the first channel, at most longestCloudTake seconds, untimed
// (its positions count seconds). Nothing when the bytes hold no audio this
// program believes.
std::unique_ptr<Engine::Listen> decodeTake (const juce::MemoryBlock& bytes, double deviceRate);
// The same, read from a stream (a take file on disk) as it is converted.
std::unique_ptr<Engine::Listen> decodeTake (std::unique_ptr<juce::InputStream> in, double deviceRate);
} // namespace yb
