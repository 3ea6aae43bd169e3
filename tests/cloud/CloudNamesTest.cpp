// A sidecar downloaded from the cloud becomes a record only when it is one
// JSON object this program could have written; its bytes are the service's,
// so text in it that is not UTF-8 is read as replacement characters.

#include <gtest/gtest.h>

#include "base/Json.h"
#include "cloud/CloudNames.h"

namespace
{
juce::MemoryBlock bytesOf (const std::string& text) { return juce::MemoryBlock (text.data(), text.size()); }
} // namespace

TEST (CloudNames, OnlyAnObjectOfBelievableSizeIsASidecar)
{
    const struct
    {
        const char* name;
        std::string bytes;
        bool read;
    } cases[] = {
        { "object", R"({"take": 3, "songName": "Demo"})", true },
        { "empty", "", false },
        { "array", "[1, 2]", false },
        { "bare value", "42", false },
        { "not JSON", "take 3", false },
        { "cut short", R"({"take": 3)", false },
        { "larger than any sidecar", "{\"pad\": \"" + std::string ((size_t) yb::maxJsonBytes, 'x') + "\"}", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (yb::parseSidecar (bytesOf (c.bytes)).has_value(), c.read) << c.name;
}

TEST (CloudNames, TextThatIsNotUtf8IsReadAsReplacementCharacters)
{
    // A lone continuation byte, a truncated sequence and an overlong '/',
    // each one replacement character.
    const auto sidecar = yb::parseSidecar (bytesOf ("{\"songName\": \"A\x80" "B\xe2\x82" "C\xc0\xaf\"}"));
    ASSERT_TRUE (sidecar.has_value());
    EXPECT_EQ ((*sidecar)["songName"].toString(), juce::String (juce::CharPointer_UTF8 ("A\xef\xbf\xbd" "B\xef\xbf\xbd" "C\xef\xbf\xbd")));
}
