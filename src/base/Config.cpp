/*
 * Cleans and checks session codes, and turns outside bytes into text that is fit to show. Codes
 * are filtered against one alphabet, so cleanCode has to run before isValidCode or a lower-case
 * code fails. Names go through tidyText, which has decodeUtf8 rebuild the text from
 * nextCodePoint's results and so can count and filter whole code points instead of bytes.
 */
#include "base/Config.h"

#include <cstring>
#include <limits>
#include <vector>

namespace yb
{
const juce::String codeAlphabet { "ABCDEFGHJKMNPQRSTUVWXYZ23456789" };
const juce::String relayUrl { YB_RELAY_URL };
const juce::String apiUrl { YB_API_URL };

juce::String cleanCode (const juce::String& typed)
{
    return typed.toUpperCase().retainCharacters (codeAlphabet);
}

bool isValidCode (const juce::String& cleaned)
{
    return cleaned.length() == codeLength && cleaned.containsOnly (codeAlphabet);
}

juce::String formatCode (const juce::String& code)
{
    return code.substring (0, 4) + "-" + code.substring (4);
}

namespace
{
constexpr int nameLimit = 40;
constexpr juce::juce_wchar replacementCharacter = 0xfffd;

bool isContinuation (uint8_t byte) { return (byte & 0xc0) == 0x80; }

// Needs i below size and consumes at least one byte, so the caller's loop ends. A byte that breaks
// a sequence is left unread and starts the next one: C3 41 gives U+FFFD, then 'A'.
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

    // C0 80 gives 0, below the 0x80 a two-byte sequence must reach, so it is refused as overlong.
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

    // The UTF-32 pointer carries no length, so the string is read up to this zero.
    points.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (points.data()));
}

juce::String decodeUtf8 (const juce::MemoryBlock& bytes)
{
    return decodeUtf8 (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
}

juce::String tidyText (const juce::String& text, int limit)
{
    // Walked from the raw bytes: the text may hold bytes that are not valid UTF-8.
    const auto trimmed = text.trim();
    const auto decoded = decodeUtf8 (reinterpret_cast<const uint8_t*> (trimmed.toRawUTF8()),
                                     std::strlen (trimmed.toRawUTF8()));
    juce::String kept;
    int count = 0;

    for (auto c : decoded)
    {
        if (count == limit)
            break;

        if (c >= 32 && c != 127)
        {
            kept += juce::String::charToString (c);
            ++count;
        }
    }

    // Stopping at the limit can leave a space at the end: with a limit of 3, "ab cd" is cut to "ab
    // " and becomes "ab".
    return kept.trim();
}

juce::String tidyName (const juce::String& name)
{
    return tidyText (name, nameLimit);
}
} // namespace yb
