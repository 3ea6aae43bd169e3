#pragma once
// Reads the little-endian fields of a session message from a byte block without
// ever going past its end. Any thread; one reader per block.

#include <juce_core/juce_core.h>

namespace yb
{
class ByteReader
{
public:
    ByteReader (const void* data, size_t size);
    explicit ByteReader (const juce::MemoryBlock& block);

    // A number read past the end is 0 and uses up what was left.
    int32_t readInt32();
    int64_t readInt64();
    int16_t readInt16();
    uint8_t readByte();
    float readFloat();
    double readDouble();
    bool readBool(); // any non-zero byte is true

    // UTF-8 up to the next 0 byte (which is consumed) or the end of the block.
    // Malformed sequences become U+FFFD, so the result is always valid text.
    juce::String readString();

    // Moves on by count bytes, or to the end when fewer are left.
    void skip (size_t count) { position += std::min (count, remaining()); }

    size_t remaining() const { return size - position; }
    size_t getPosition() const { return position; }
    const uint8_t* current() const { return data + position; }

private:
    template <typename Value>
    Value readLittleEndian();

    const uint8_t* data;
    size_t size;
    size_t position = 0;
};
} // namespace yb
