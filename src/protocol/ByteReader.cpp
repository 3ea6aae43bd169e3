/*
 * Walks one byte block from front to back: every number goes through readLittleEndian, which
 * assembles the value byte by byte, and every read moves the shared position. Position never
 * passes size, so remaining cannot wrap below zero. Fields must be read in the order they were
 * written.
 */
#include "protocol/ByteReader.h"

#include "base/Config.h"

#include <bit>
#include <cstring>
#include <limits>

namespace yb
{
ByteReader::ByteReader (const void* d, size_t s)
    : data (static_cast<const uint8_t*> (d)), size (d != nullptr ? s : 0)
{
}

ByteReader::ByteReader (const juce::MemoryBlock& block)
    : ByteReader (block.getData(), block.getSize())
{
}

template <typename Value>
Value ByteReader::readLittleEndian()
{
    using Bits = std::conditional_t<sizeof (Value) == 8, uint64_t,
                                    std::conditional_t<sizeof (Value) == 4, uint32_t,
                                                       std::conditional_t<sizeof (Value) == 2, uint16_t, uint8_t>>>;

    if (remaining() < sizeof (Value))
    {
        // Jumps to the end so that later reads fail too: with 3 bytes left, readInt32 gives 0, and
        // so does a readByte after it.
        position = size;
        return Value {};
    }

    Bits bits = 0;
    // Byte i lands at bit 8 * i whatever the machine's own byte order: 49 48 53 52 becomes
    // 0x52534849.
    for (size_t i = 0; i < sizeof (Value); ++i)
        bits |= (Bits) ((Bits) data[position + i] << (8 * i));

    position += sizeof (Value);
    return std::bit_cast<Value> (bits);
}

int32_t ByteReader::readInt32() { return readLittleEndian<int32_t>(); }
int64_t ByteReader::readInt64() { return readLittleEndian<int64_t>(); }
int16_t ByteReader::readInt16() { return readLittleEndian<int16_t>(); }
uint8_t ByteReader::readByte() { return readLittleEndian<uint8_t>(); }
float ByteReader::readFloat() { return readLittleEndian<float>(); }
double ByteReader::readDouble() { return readLittleEndian<double>(); }
bool ByteReader::readBool() { return readByte() != 0; }

juce::String ByteReader::readString()
{
    if (remaining() == 0)
        return {};

    const auto* start = current();
    const auto* zero = static_cast<const uint8_t*> (std::memchr (start, 0, remaining()));
    const auto length = zero != nullptr ? (size_t) (zero - start) : remaining();

    position += zero != nullptr ? length + 1 : length;
    return decodeUtf8 (start, length);
}

} // namespace yb
