// The service's description of a cloud session: what the booth lookup's 200
// answer must hold before its beat is fetched.

#include "session/BoothLookup.h"

#include <gtest/gtest.h>

namespace
{
// The length leaves out the terminating zero, so the block holds the bytes of the JSON and nothing
// after them.
juce::MemoryBlock text (const juce::String& json) { return { json.toRawUTF8(), json.getNumBytesAsUTF8() }; }

// A key and its value without braces: a case puts it first in an object of its own, and whatever
// follows it has to begin with a comma.
const juce::String url = R"("url": "https://files.example.com/beat?sig=abc")";
} // namespace

TEST (BoothLookup, AnswersAreReadAsBoothsOrRefused)
{
    // A field left out of a row keeps its default, which is also what the reading must give: a row
    // without a time signature expects 4/4.
    struct Case
    {
        const char* name;
        juce::String json;
        bool read;
        double bpm = 0.0;
        int numerator = 4;
        int denominator = 4;
    };
    // The limits come in pairs: a tempo of 999.9 is read and 1000 is not, a numerator of 64 is
    // read and 65 is not. A missing numerator means 4, but one that is null refuses the whole
    // answer.
    const Case cases[] = {
        { "an audio booth", "{" + url + R"(, "kind": "audio", "bpm": 93.5, "numerator": 6, "denominator": 8})", true, 93.5, 6, 8 },
        { "no time signature is 4/4", "{" + url + R"(, "kind": "audio", "bpm": 120})", true, 120.0 },
        { "a pack needs no tempo", "{" + url + R"(, "kind": "messages"})", true },
        { "a pack's tempo is not looked at", "{" + url + R"(, "kind": "messages", "bpm": -3, "denominator": 0})", true },
        { "the widest time signature", "{" + url + R"(, "kind": "audio", "bpm": 999.9, "numerator": 64, "denominator": 1})", true, 999.9, 64, 1 },
        { "a whole number written as a decimal", "{" + url + R"(, "kind": "audio", "bpm": 100, "numerator": 3.0})", true, 100.0, 3 },
        { "no tempo", "{" + url + R"(, "kind": "audio"})", false },
        { "a tempo of 0", "{" + url + R"(, "kind": "audio", "bpm": 0})", false },
        { "a tempo of 1000", "{" + url + R"(, "kind": "audio", "bpm": 1000})", false },
        { "a tempo in words", "{" + url + R"(, "kind": "audio", "bpm": "120"})", false },
        { "an endless tempo", "{" + url + R"(, "kind": "audio", "bpm": 1e999})", false },
        { "a denominator of 0", "{" + url + R"(, "kind": "audio", "bpm": 120, "denominator": 0})", false },
        { "a numerator of 65", "{" + url + R"(, "kind": "audio", "bpm": 120, "numerator": 65})", false },
        { "a broken numerator", "{" + url + R"(, "kind": "audio", "bpm": 120, "numerator": 3.5})", false },
        { "a null numerator", "{" + url + R"(, "kind": "audio", "bpm": 120, "numerator": null})", false },
        { "no url", R"({"kind": "audio", "bpm": 120})", false },
        { "a url that is not text", R"({"url": 7, "kind": "messages"})", false },
        { "a list", "[{" + url + "}]", false },
        { "not JSON", "<html>Bad gateway</html>", false },
        { "nested beyond any answer", "{" + url + R"(, "x": )" + juce::String::repeatedString ("[", 60000) + "}", false },
        { "too long", "{" + url + R"(, "name": ")" + juce::String::repeatedString ("a", 70000) + R"("})", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto booth = yb::readBooth (text (c.json));
        // Fatal, since the lines below read through the optional: a wrong answer here ends the
        // test with the cases after it untried.
        ASSERT_EQ (booth.has_value(), c.read);
        if (! booth.has_value())
            continue;

        EXPECT_EQ (booth->url, "https://files.example.com/beat?sig=abc");
        // A pack's numbers are not compared: the row with a bpm of -3 expects just that the booth
        // is read.
        if (booth->isAudio())
        {
            // Compared exactly, so 93.5 in the text must become the very double that the table
            // holds.
            EXPECT_EQ (booth->bpm, c.bpm);
            EXPECT_EQ (booth->numerator, c.numerator);
            EXPECT_EQ (booth->denominator, c.denominator);
        }
    }
}

TEST (BoothLookup, TheProducersNameIsCutToSixtyCharacters)
{
    // The letter takes two bytes in UTF-8, so 70 of them are 140 bytes. A cut after 60 bytes would
    // leave 30 letters and fail below.
    const auto name = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 70);
    const auto booth = yb::readBooth (text ("{" + url + R"(, "kind": "messages", "producer": ")" + name
                                            + R"(", "project": "0f3a", "song": "Night Drive", "name": 12})"));
    ASSERT_TRUE (booth.has_value());
    EXPECT_EQ (booth->producer, name.substring (0, 60));
    EXPECT_EQ (booth->project, "0f3a");
    EXPECT_EQ (booth->song, "Night Drive");
    EXPECT_EQ (booth->name, "") << "a name that is not text is no name";
    EXPECT_FALSE (booth->isAudio());
}
