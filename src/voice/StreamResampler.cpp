/*
 * Input is pushed first; take then shifts it sample by sample through a five-sample ring and
 * interpolates each output from that ring. `position` says how far the next output lies past the
 * ring's middle sample. The ring, `position` and unused input outlive a call, so the next block
 * continues where the last one ended.
 */
#include "voice/StreamResampler.h"

#include <cmath>

namespace yb
{
namespace
{
bool usableRate (double rate)
{
    return std::isfinite (rate) && rate >= StreamResampler::minRate && rate <= StreamResampler::maxRate;
}
// The Lagrange polynomial through the five samples of the ring (oldest at
// `oldest`) at `offset` past the middle one: two samples of look-ahead
// either side of the point, so the interpolation is centred.
float lagrangeAt (const std::array<float, 5>& ring, int oldest, double offset)
{
    // The middle sample sits at 2, so an offset of 0 gives it weight 1 and the others 0.
    const double x = 2.0 + offset;
    double sum = 0.0;
    for (int j = 0; j < 5; ++j)
    {
        double weight = 1.0;
        for (int m = 0; m < 5; ++m)
            if (m != j)
                weight *= (x - m) / (double) (j - m);
        sum += weight * ring[(size_t) ((oldest + j) % 5)];
    }
    return (float) sum;
}
} // namespace

void StreamResampler::push (const float* samples, int count)
{
    if (count <= 0)
        return;

    pending.insert (pending.end(), samples, samples + count);

    if (pending.size() > (size_t) maxPending)
        pending.erase (pending.begin(), pending.end() - maxPending);
}

float StreamResampler::next (size_t& consumed)
{
    return consumed < pending.size() ? pending[consumed++] : 0.0f;
}

void StreamResampler::take (double fromRate, double toRate, int blockSize, const Sink& sink)
{
    if (! usableRate (fromRate) || ! usableRate (toRate) || blockSize <= 0 || blockSize > maxBlockSize)
    {
        pending.clear();
        return;
    }

    const double step = fromRate / toRate;
    // Checked before a block starts, so that it need not be padded by next()'s zeros: 96000 to
    // 48000 in blocks of 480 waits for 964 samples.
    const auto needed = (size_t) std::ceil (step * blockSize) + 4;
    block.resize ((size_t) blockSize);

    size_t consumed = 0;
    while (pending.size() - consumed >= needed)
    {
        for (auto& out : block)
        {
            // After a shift `writeIndex` points at the oldest sample, as lagrangeAt expects. At
            // step 2, two samples go in per output.
            for (; position >= 1.0; position -= 1.0)
            {
                history[(size_t) writeIndex] = next (consumed);
                writeIndex = (writeIndex + 1) % (int) history.size();
            }

            out = lagrangeAt (history, writeIndex, position);
            position += step;
        }

        sink (block.data(), blockSize);
    }

    pending.erase (pending.begin(), pending.begin() + (std::ptrdiff_t) consumed);
}
} // namespace yb
