#include "base/Json.h"

namespace yb
{
namespace
{
// One pass over the text, reading characters exactly as JUCE's reader does
// (the same UTF-8 decoding, strings in double or single quotes, a backslash
// taking the next character), so a bracket counts here whenever it could open
// a level there. The pass stops at the size cap, not at the end of the text.
bool withinLimits (const juce::String& text)
{
    auto next = text.getCharPointer();
    const auto* const start = next.getAddress();
    juce::juce_wchar quote = 0;
    int depth = 0;

    while (next.getAddress() - start <= maxJsonBytes)
    {
        const auto c = next.getAndAdvance();

        if (c == 0)
            return true;

        if (quote != 0)
        {
            if (c == quote)
                quote = 0;
            else if (c == '\\' && next.getAndAdvance() == 0)
                return true; // the reader fails on the cut-off escape

            continue;
        }

        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxJsonDepth)
                return false;
        }
        else if (c == ']' || c == '}')
        {
            if (--depth < 0)
                return false;
        }
    }

    return false;
}
} // namespace

std::optional<juce::var> parseJson (const juce::String& text)
{
    if (! withinLimits (text))
        return std::nullopt;

    juce::var parsed;

    // An empty text parses as nothing at all; a bare value is refused by the
    // reader itself.
    if (juce::JSON::parse (text, parsed).failed() || ! (parsed.isObject() || parsed.isArray()))
        return std::nullopt;

    return parsed;
}
} // namespace yb
