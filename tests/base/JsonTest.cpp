/*
 * Checks the limits put on JSON text: nesting depth, size in bytes, and an object or array at the
 * top. Helpers build text of a chosen depth, and most cases come in pairs just at and just past a
 * limit. Brackets inside strings must not count towards the depth, so several cases test where a
 * string ends.
 */
#include <gtest/gtest.h>

#include "base/Json.h"

namespace
{
juce::String repeated (const juce::String& text, int times)
{
    return juce::String::repeatedString (text, times);
}

juce::String nestedArrays (int depth)
{
    return repeated ("[", depth) + repeated ("]", depth);
}

// The 1 is the innermost value, without which the last "a": would be invalid JSON and refused
// whatever the depth.
juce::String nestedObjects (int depth)
{
    return repeated ("{\"a\":", depth) + "1" + repeated ("}", depth);
}
} // namespace

TEST (Json, NestingIsCountedOutsideStringsOnly)
{
    constexpr int limit = yb::maxJsonDepth;

    struct Case
    {
        const char* what;
        juce::String text;
        bool read;
    };

    // The outer bracket counts as a level too, so an array around nestedArrays (limit) is one too
    // deep and around limit - 1 just fits. A counter that thought the string still open would miss
    // those levels and accept the first of each pair. Taken in turn, limit / 2 + 1 pairs open at
    // least limit + 1 levels.
    const Case cases[] = {
        { "arrays at the limit", nestedArrays (limit), true },
        { "arrays past the limit", nestedArrays (limit + 1), false },
        { "objects at the limit", nestedObjects (limit), true },
        { "objects past the limit", nestedObjects (limit + 1), false },
        { "arrays and objects in turn", repeated ("[{\"a\":", limit / 2 + 1) + "1" + repeated ("}]", limit / 2 + 1), false },
        { "brackets in a string", "[\"" + repeated ("[{", 1000) + "\"]", true },
        { "brackets in a single-quoted string", "['" + repeated ("[", 1000) + "']", true },
        { "an escaped quote keeps the string open", "[\"\\\"" + repeated ("[", 1000) + "\"]", true },
        { "an escaped backslash lets it close", "[\"\\\\\"," + nestedArrays (limit) + "]", false },
        { "... the same one level less", "[\"\\\\\"," + nestedArrays (limit - 1) + "]", true },
        { "a single quote inside double quotes", "[\"'\"," + nestedArrays (limit) + "]", false },
        { "... the same one level less", "[\"'\"," + nestedArrays (limit - 1) + "]", true },
        { "more closed than opened", "{}]", false },
        { "a relay message", R"({"udp_direct": {"key": "ab-cd", "to": [["10.0.0.1", 5000]]}})", true },
        { "an array", "[1, 2]", true },
        { "not JSON", "not json", false },
        { "a bare value", "5", false },
        { "nothing", "", false },
        { "cut off in an escape", "[\"\\", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (yb::parseJson (c.text).has_value(), c.read);
    }

    // A refused text falls back to an empty var, so it shows up as a failed comparison.
    EXPECT_EQ (yb::parseJson (R"({"udp_direct": {"key": "ab-cd", "to": [["10.0.0.1", 5000]]}})")
                   .value_or (juce::var())["udp_direct"]["to"][0][1],
               juce::var (5000));
    EXPECT_EQ (yb::parseJson ("[\"\\\"[[\"]").value_or (juce::var())[0].toString(), "\"[[");
}

TEST (Json, TextsOverTheSizeCapAreRefused)
{
    // Two-byte characters, so the cap is seen to count bytes, not characters.
    const auto fill = [] (int bytes) { return "[\"" + repeated (juce::String::fromUTF8 ("\xc3\xa9"), (bytes - 4) / 2) + "\"]"; };

    // The brackets and quotes take four bytes and each character two, so an even size is met
    // exactly and the next possible one is two bytes more.
    EXPECT_TRUE (yb::parseJson (fill (yb::maxJsonBytes)));
    EXPECT_FALSE (yb::parseJson (fill (yb::maxJsonBytes + 2)));
    // Well-formed and only one level deep, so its size alone is the ground for refusal.
    EXPECT_FALSE (yb::parseJson ("[" + repeated ("0,", yb::maxJsonBytes) + "0]"));
}

// What JUCE's reader alone does with it: recursion 200 000 deep, off the end
// of the stack.
TEST (Json, TwoHundredThousandLevelsAreRefusedWithoutRecursing)
{
    EXPECT_FALSE (yb::parseJson (nestedArrays (200000)));
    EXPECT_FALSE (yb::parseJson (nestedObjects (200000)));
}
