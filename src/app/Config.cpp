#include "app/Config.h"

#include <cstring>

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
constexpr juce::juce_wchar replacementCharacter = 0xfffd;
constexpr int nameLimit = 40;

bool isContinuation (uint8_t byte) { return (byte & 0xc0) == 0x80; }

// Decodes one code point at text[i], advancing i past what it used. A malformed,
// overlong, surrogate or out-of-range sequence yields U+FFFD; an invalid lead
// byte uses one byte, a broken sequence stops before the byte that broke it.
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

juce::String tidyName (const juce::String& name)
{
    const auto trimmed = name.trim();
    const auto* text = reinterpret_cast<const uint8_t*> (trimmed.toRawUTF8());
    // Counted by hand: the text may hold bytes that are not valid UTF-8.
    const auto size = std::strlen (trimmed.toRawUTF8());

    juce::String kept;
    int count = 0;

    for (size_t i = 0; i < size && count < nameLimit;)
    {
        const auto c = nextCodePoint (text, size, i);

        if (c >= 32 && c != 127)
        {
            kept += juce::String::charToString (c);
            ++count;
        }
    }

    return kept.trim();
}
} // namespace yb
