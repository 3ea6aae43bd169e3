/*
 * Steps from chunk header to chunk header through a RIFF or FORM file without reading the
 * contents, holds each announced length against the bytes left, and rewinds the stream before
 * answering true.
 */
#include "base/AudioChunks.h"

#include <cstdint>
#include <cstring>

namespace yb
{
bool chunksFit (juce::InputStream& in)
{
    constexpr int mostChunks = 4096;
    const auto total = in.getTotalLength();
    char kind[4] = {};

    if (in.read (kind, 4) != 4)
    {
        in.setPosition (0);
        return true; // too short to be either, and no reader will take it
    }

    const bool riff = std::memcmp (kind, "RIFF", 4) == 0;
    const bool form = std::memcmp (kind, "FORM", 4) == 0;

    if (std::memcmp (kind, "RF64", 4) == 0 || std::memcmp (kind, "BW64", 4) == 0)
        return false;
    if (! riff && ! form)
        return in.setPosition (0);

    juce::int64 at = 12;
    for (int chunk = 0; at + 8 <= total; ++chunk)
    {
        if (chunk >= mostChunks || ! in.setPosition (at + 4))
            return false;

        const auto length = (juce::int64) (uint32_t) (riff ? in.readInt() : in.readIntBigEndian());
        if (length > total - at - 8)
            return false;

        // Chunks are padded to an even length: one at 12 announcing 5 bytes puts the next at 26.
        at += 8 + length + (length & 1);
    }

    return in.setPosition (0);
}
} // namespace yb
