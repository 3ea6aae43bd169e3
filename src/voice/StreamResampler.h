#pragma once
// A streaming mono rate converter for the voice room's audio: five-point
// Lagrange interpolation over a running history, producing whole blocks.
// One thread at a time (its owner's); allocates only while its pending input
// grows, never past `maxPending`.

#include <array>
#include <functional>
#include <vector>

namespace yb
{
class StreamResampler
{
public:
    // Rates outside this range (or not finite) convert nothing: the pending
    // input is dropped instead of driving a step of 0 or a huge one.
    static constexpr double minRate = 8000.0, maxRate = 192000.0;
    static constexpr int maxBlockSize = 8192;
    // Input kept waiting at most: enough for one largest block at the
    // steepest step (24 × 8192), plus the interpolator's look-ahead. Older
    // input beyond it is dropped.
    static constexpr int maxPending = 24 * maxBlockSize + 8;

    using Sink = std::function<void (const float* block, int blockSize)>;

    // Appends input at the source rate.
    void push (const float* samples, int count);
    // Hands `sink` every whole block of blockSize samples at toRate that the
    // pending input allows, converting from fromRate.
    void take (double fromRate, double toRate, int blockSize, const Sink& sink);

    int pendingSamples() const { return (int) pending.size(); }

private:
    float next (size_t& consumed);

    std::array<float, 5> history {};
    int writeIndex = 0;
    double position = 1.0;
    std::vector<float> pending;
    std::vector<float> block;
};
} // namespace yb
