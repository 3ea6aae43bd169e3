/*
 * Checks the cleaning, validation and display of session codes, and the tidying of display names.
 * Typed text is cleaned first and the result validated, so validity depends on what is left and
 * not on what was typed. Names are tried both as ordinary text and as raw bytes that are not valid
 * UTF-8.
 */
#include <gtest/gtest.h>

#include "base/Config.h"

TEST (SessionCode, CleaningKeepsOnlyTheAlphabetInUpperCase)
{
    // A code is valid with exactly eight characters left after cleaning. ABCD-1234 loses its 1 and
    // has seven, and nine are not cut down to eight.
    struct Case { const char* typed; const char* cleaned; bool valid; };
    const Case cases[] = {
        { "abcd-2345", "ABCD2345", true },
        { "  ABCD 2345 ", "ABCD2345", true },
        { "ABCD-1234", "ABCD234", false },   // 1 is not in the alphabet
        { "IOLX0123", "X23", false },        // I, O, L, 0, 1 vanish, not mapped to look-alikes
        { "ABCD23456", "ABCD23456", false }, // nine characters
        { "", "", false },
        { "\xc3\xa9" "bcd2345z", "BCD2345Z", true }, // the accented letter goes
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        const auto cleaned = yb::cleanCode (juce::String::fromUTF8 (c.typed));
        EXPECT_EQ (cleaned, c.cleaned);
        EXPECT_EQ (yb::isValidCode (cleaned), c.valid);
    }
}

TEST (SessionCode, AlphabetHasNoLookAlikes)
{
    // 26 letters and ten digits less the five look-alikes make 31.
    EXPECT_EQ (yb::codeAlphabet.length(), 31);
    for (auto c : juce::String ("ILO01"))
        EXPECT_FALSE (yb::codeAlphabet.containsChar (c));
}

TEST (SessionCode, FormatPutsTheDashInTheFifthPlace)
{
    const auto shown = yb::formatCode ("ABCD2345");
    EXPECT_EQ (shown, "ABCD-2345");
    EXPECT_EQ (shown.length(), 9);
    // The dash is outside the alphabet, so cleaning a displayed code gives back the stored one.
    EXPECT_EQ (yb::cleanCode (shown), "ABCD2345");
}

TEST (TidyName, CleansDisplayNames)
{
    const juce::String fifty = juce::String::repeatedString ("a", 50);
    const juce::String forty = juce::String::repeatedString ("a", 40);

    struct Case { juce::String in; juce::String out; };
    // Control characters go, wherever they stand. In the last case the input has 45 characters:
    // the cut at 40 leaves 39 letters and a space, and only a second trim brings that to 39.
    const Case cases[] = {
        { "  Mi\tra  ", "Mira" },
        { fifty, forty },
        { juce::String::repeatedString (juce::String::charToString (0xe9), 45),
          juce::String::repeatedString (juce::String::charToString (0xe9), 40) }, // counts code points, not bytes
        { "Del\x7fta", "Delta" },
        { "\x01\x02 name \x1f", "name" },
        { "  ", "" },
        { juce::String::repeatedString ("a", 39) + "     b", juce::String::repeatedString ("a", 39) }, // cut at 40, trimmed again
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in);
        EXPECT_EQ (yb::tidyName (c.in), c.out);
    }
}

TEST (TidyName, MalformedUtf8BecomesReplacementCharacter)
{
    const juce::String fffd = juce::String::charToString (0xfffd);

    struct Case { const char* bytes; juce::String out; };
    // The literals are split because a hex escape takes in every hex digit after it: without the
    // split, the a after \xff would become part of the number. Each malformed sequence gives one
    // replacement character, however many bytes it has.
    const Case cases[] = {
        { "Ann\xff" "a", "Ann" + fffd + "a" },            // invalid lead byte
        { "A\xc0\xaf" "B", "A" + fffd + "B" },            // overlong '/' is one bad sequence
        { "A\xe0\x80\xaf" "B", "A" + fffd + "B" },        // overlong three-byte form
        { "A\xed\xa0\x80" "B", "A" + fffd + "B" },        // UTF-16 surrogate
        { "A\xf4\x90\x80\x80" "B", "A" + fffd + "B" },    // beyond U+10FFFF
        { "A\xe2\x82" "B", "A" + fffd + "B" },            // truncated sequence, B survives
        { "Caf\xc3\xa9", juce::String::fromUTF8 ("Caf\xc3\xa9") },
        { "\xf0\x9f\x8e\xa4 mic", juce::String::fromUTF8 ("\xf0\x9f\x8e\xa4 mic") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bytes);
        // Built byte for byte, as a reader of outside data would.
        const juce::String raw (juce::CharPointer_UTF8 (c.bytes),
                                juce::CharPointer_UTF8 (c.bytes + std::strlen (c.bytes)));
        EXPECT_EQ (yb::tidyName (raw), c.out);
    }
}
