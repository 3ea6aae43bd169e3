#include "beat/Resampler.h"

#include <cmath>

namespace yb
{
namespace
{
// Sample rates outside this range cannot come from real audio. Converting
// from them would ask for absurd amounts of output (a 1 Hz piece turned into
// 48 kHz), so such pieces pass unconverted, like pieces that need no
// conversion.
constexpr int64_t lowestRate = 1000;
constexpr int64_t highestRate = 1000000;

using Wide = __int128;

int64_t ceilDiv (Wide a, Wide b)
{
    auto q = a / b;
    if (q * b != a && (a > 0) == (b > 0))
        ++q;
    return (int64_t) q;
}

int64_t floorDiv (int64_t a, int64_t b)
{
    auto q = a / b;
    if (q * b != a && (a < 0) != (b < 0))
        --q;
    return q;
}

bool plausibleRate (int64_t rate) { return rate >= lowestRate && rate <= highestRate; }
} // namespace

std::optional<Piece> Resampler::process (const Piece& piece, double targetRate, int longest)
{
    const auto d = std::isfinite (piece.sampleRate) ? std::llround (piece.sampleRate) : 0;
    const auto e = std::isfinite (targetRate) ? std::llround (targetRate) : 0;
    const auto c = piece.audio.getNumChannels();

    if (c == 0 || d == e || ! plausibleRate (d) || ! plausibleRate (e))
    {
        primed = false;
        return piece;
    }

    const auto g = piece.startSample;
    const auto f = piece.audio.getNumSamples();
    const auto first = ceilDiv ((Wide) e * g, d);
    const auto end = ceilDiv ((Wide) e * ((Wide) g + f), d);
    const auto n = end - first;

    // 48 times the piece's length from 8 kHz to 384 kHz: a piece that would
    // come out too long is refused before anything is sized for it.
    if (n > longest)
    {
        primed = false;
        return std::nullopt;
    }

    if (! (primed && d == fromRate && e == toRate && c == (int) history.size() && g == nextPosition))
        startStream (piece);

    primed = true;
    fromRate = d;
    toRate = e;
    nextPosition = g + f;

    std::optional<Piece> out;
    if (n > 0)
        out = convert (piece, first, (int) n);

    keepHistory (piece);
    return out;
}

void Resampler::startStream (const Piece& piece)
{
    const auto& audio = piece.audio;
    history.assign ((size_t) audio.getNumChannels(), {});

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        history[(size_t) ch].fill (audio.getNumSamples() > 0 ? audio.getSample (ch, 0) : 0.0f);
}

void Resampler::keepHistory (const Piece& piece)
{
    const auto f = piece.audio.getNumSamples();

    for (int ch = 0; ch < piece.audio.getNumChannels(); ++ch)
    {
        auto& h = history[(size_t) ch];
        const auto* source = piece.audio.getReadPointer (ch);
        std::array<float, 4> kept {};

        for (int i = 0; i < 4; ++i)
        {
            const auto index = f - 4 + i; // position relative to the piece's first sample
            kept[(size_t) i] = index >= 0 ? source[index] : h[(size_t) (4 + index)];
        }

        h = kept;
    }
}

Piece Resampler::convert (const Piece& piece, int64_t first, int n) const
{
    const auto d = fromRate;
    const auto e = toRate;
    const auto g = piece.startSample;

    Piece out;
    out.take = piece.take;
    out.bar = piece.bar;
    out.bpm = piece.bpm;
    out.numerator = piece.numerator;
    out.denominator = piece.denominator;
    out.sampleRate = (double) e;
    out.startSample = first;

    // d × first − e × g: how far (in units of 1/e source samples) the first
    // output sample lies past the piece's first source sample.
    const auto lead = (int64_t) ((Wide) d * first - (Wide) e * g);
    out.ppq = piece.ppq + (double) lead / (double) e * piece.bpm / (piece.sampleRate * 60.0);

    const auto channels = piece.audio.getNumChannels();
    out.audio.setSize (channels, n);

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* source = piece.audio.getReadPointer (ch);
        const auto& h = history[(size_t) ch];
        auto* dest = out.audio.getWritePointer (ch);

        const auto at = [&] (int64_t index) { return index >= 0 ? source[index] : h[(size_t) (4 + index)]; };

        for (int k = 0; k < n; ++k)
        {
            // Source position delayed by two samples, so that the four taps
            // never reach past the end of the piece.
            const auto units = lead + d * k - 2 * e;
            const auto v = floorDiv (units, e);
            const auto t = (float) ((double) (units - v * e) / (double) e);

            const auto a = at (v - 1), b = at (v), c = at (v + 1), dd = at (v + 2);
            dest[k] = b + t * 0.5f * (((3.0f * (b - c) + dd - a) * t + (4.0f * c + 2.0f * a - 5.0f * b - dd)) * t + (c - a));
        }
    }

    return out;
}
} // namespace yb
