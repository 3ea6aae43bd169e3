#pragma once
// A streaming two-channel converter from 48 kHz (Opus output) to 44.1 kHz:
// a polyphase Kaiser-windowed-sinc filter for the fixed ratio 160 / 147, one
// exact phase per output position, so nothing is interpolated between table
// entries. One thread at a time (its owner's).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace yb
{
class MusicResampler
{
public:
    static constexpr int fromRate = 48000;
    static constexpr int toRate = 44100;
    // How far the output lags the input: this many input samples before the
    // rate change and as many output samples after it.
    static constexpr int delay = 100;

    MusicResampler();

    // Appends whatever can be converted so far to out[0] and out[1]; keeps the
    // rest of the input for the next call. However the input is cut into
    // calls, the same output stream comes out.
    void process (const float* const* channels, int numSamples, std::array<std::vector<float>, 2>& out);

    // Forgets the filter's history and any input not yet consumed: the owner
    // calls it whenever a new stream starts.
    void reset();

    // Input samples received and not yet consumed by an output.
    int64_t pendingSamples() const;

private:
    int64_t firstTapOf (int64_t output) const;
    float convertOne (size_t ch, int64_t output) const;
    void dropUnneeded();

    std::array<std::vector<float>, 2> input; // per channel, from input index `inputStart` on
    int64_t inputStart = 0;
    int64_t received = 0; // input samples since the stream began
    int64_t produced = 0; // output samples since the stream began
};
} // namespace yb
