#pragma once
// A streaming two-channel windowed-sinc converter, used to turn 48 kHz Opus
// output into a 44.1 kHz stream. One thread at a time (its owner's).

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace yb
{
class MusicResampler
{
public:
    // Appends whatever can be converted so far to out[0] and out[1]; keeps the
    // rest of the input for the next call.
    void process (const float* const* channels, int numSamples, std::array<std::vector<float>, 2>& out);

    // Forgets the interpolators' history and any input not yet consumed: the
    // owner calls it (after setting ratio) whenever a new stream starts.
    void reset();

    double ratio = 1.0; // source samples per output sample
    std::array<juce::WindowedSincInterpolator, 2> interpolators;
    std::array<std::vector<float>, 2> pending;
};
} // namespace yb
