/*
 * Scales and clamps floats to 16-bit samples on the way to the room, averages received frames to
 * float, and cuts a queued stream into whole frames.
 */
#include "voice/RoomFrames.h"

#include <algorithm>
#include <cmath>

namespace yb
{
Frame toFrame (const float* block)
{
    Frame frame;
    for (size_t i = 0; i < frame.size(); ++i)
    {
        // The cast below drops the fraction, so 0.5 becomes 16383.5 and then 16383, while 1.5 is
        // clamped to 32767.
        const float scaled = block[i] * 32767.0f;
        // NaN becomes silence rather than an undefined conversion.
        frame[i] = std::isnan (scaled) ? int16_t (0) : (int16_t) std::clamp (scaled, -32768.0f, 32767.0f);
    }
    return frame;
}

float mixToMono (const RoomFrame& frame, float* out)
{
    const int channels = std::max (1, frame.channels);
    const int n = std::min (frame.samplesPerChannel, maxFrameSamples);
    // Averaging and scaling share one factor: stereo samples 16384 and 0 sum to 16384, and 16384 /
    // 65536 gives 0.25.
    const float scale = 1.0f / ((float) channels * 32768.0f);
    float peak = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        int sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += frame.samples[(size_t) i * (size_t) channels + (size_t) c];
        out[i] = (float) sum * scale;
        peak = std::max (peak, std::abs (out[i]));
    }
    return peak;
}

void drainToFrames (MonoFifo& fifo, StreamResampler& resampler, double rate,
                    const std::function<void (Frame&)>& sink)
{
    std::array<float, 4096> part;
    for (int got; (got = fifo.read (part.data(), (int) part.size())) > 0;)
        resampler.push (part.data(), got);

    // Input short of a whole frame stays in the resampler for the next call.
    resampler.take (rate, roomRate, roomFrameSize, [&sink] (const float* block, int)
    {
        auto frame = toFrame (block);
        sink (frame);
    });
}
} // namespace yb
