#pragma once
// WAV and AIFF files with a chunk put in by hand, for the readers' checks of
// the chunk chain.

#include <juce_core/juce_core.h>

#include <cstdint>

namespace yb::test
{
// The file with a chunk put first (after the 12-byte file header) that says
// it is `length` bytes long and holds `held` bytes, the file's own size field
// left as it was. AIFF lengths are big-endian.
inline juce::MemoryBlock withChunkFirst (const juce::MemoryBlock& bytes, const char* id, uint32_t length,
                                         int held = 32, bool bigEndian = false)
{
    juce::MemoryOutputStream out;
    out.write (bytes.getData(), 12);
    out.write (id, 4);
    if (bigEndian)
        out.writeIntBigEndian ((int) length);
    else
        out.writeInt ((int) length);
    for (int i = 0; i < held; ++i)
        out.writeByte ((char) 0x58);
    out.write (static_cast<const char*> (bytes.getData()) + 12, bytes.getSize() - 12);
    return out.getMemoryBlock();
}
} // namespace yb::test
