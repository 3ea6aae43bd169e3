#pragma once
// FLAC streams for pieces: JUCE's FLAC writer on the way out, libFLAC's stream
// decoder on the way in. Any thread: pure functions.
//
// The decoder is ours rather than JUCE's FLAC reader because that reader
// cannot tell a short stream from a whole one: it fills missing samples with
// silence, reports success, ignores decoding errors and keeps only 32 bits of
// the stream's length.

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace yb
{
// A complete stream of 24-bit samples at the given rate (whole hertz), or an
// empty block when no encoder can be made for this audio or the write fails.
// Samples are rounded to the nearest 24-bit step and clipped at full scale.
juce::MemoryBlock encodeFlac (const juce::AudioBuffer<float>& audio, double sampleRate);

// Decodes a complete stream that holds exactly `channels` channels and
// `samples` samples per channel. No value when the stream does not open, has
// another channel count or length, or reports any decoding error. The buffer
// is made only once the stream's own header agrees with the counts.
std::optional<juce::AudioBuffer<float>> decodeFlac (const uint8_t* data, size_t size, int channels, int samples);
} // namespace yb
