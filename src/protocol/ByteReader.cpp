#include "protocol/ByteReader.h"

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
        position = size;
        return Value {};
    }

    Bits bits = 0;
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

namespace
{
constexpr juce::juce_wchar replacementCharacter = 0xfffd;

bool isContinuation (uint8_t byte) { return (byte & 0xc0) == 0x80; }

juce::juce_wchar nextCodePoint (const uint8_t* text, size_t size, size_t& i)
{
    const auto lead = text[i++];

    if (lead < 0x80)
        return lead;

    int extra = 0;
    uint32_t value = 0;
    uint32_t smallest = 0;

    if ((lead & 0xe0) == 0xc0)      { extra = 1; value = lead & 0x1fu; smallest = 0x80; }
    else if ((lead & 0xf0) == 0xe0) { extra = 2; value = lead & 0x0fu; smallest = 0x800; }
    else if ((lead & 0xf8) == 0xf0) { extra = 3; value = lead & 0x07u; smallest = 0x10000; }
    else
        return replacementCharacter;

    for (int k = 0; k < extra; ++k)
    {
        if (i >= size || ! isContinuation (text[i]))
            return replacementCharacter;

        value = (value << 6) | (text[i++] & 0x3fu);
    }

    const bool surrogate = value >= 0xd800 && value <= 0xdfff;

    if (value < smallest || value > 0x10ffff || surrogate)
        return replacementCharacter;

    return (juce::juce_wchar) value;
}
} // namespace

juce::String decodeUtf8 (const uint8_t* bytes, size_t size)
{
    // Plain ASCII, the usual case, needs no decoding.
    bool ascii = true;
    for (size_t i = 0; i < size && ascii; ++i)
        ascii = bytes[i] < 0x80;

    if (ascii && size <= (size_t) std::numeric_limits<int>::max())
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), (int) size);

    std::vector<juce::juce_wchar> points;
    points.reserve (size + 1);

    for (size_t i = 0; i < size;)
        points.push_back (nextCodePoint (bytes, size, i));

    points.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (points.data()));
}
} // namespace yb
