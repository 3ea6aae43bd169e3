/*
 * Turns JSON text into vars and checks what the cloud take reader makes of them, first one entry
 * at a time and then as a list. Each text goes through entry() into readCloudTake, where an empty
 * optional means the entry was dropped. The list test hands an array and a set of deleted stems to
 * readCloudTakes and checks order and contents. The tests share no state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include "base/Json.h"
#include "cloud/CloudTake.h"

namespace
{
// Text that does not parse becomes a void var, so a new refusal case needs well-formed JSON to
// test the field it is about.
juce::var entry (const juce::String& json)
{
    return yb::parseJson (json).value_or (juce::var());
}
} // namespace

TEST (CloudTake, ListingEntriesReadAsTheSheetShowsThem)
{
    struct Case
    {
        const char* what;
        const char* json;
        int take;
        int startBar;
        double seconds;
    };

    // The bar in the stem is not the start bar: take-12-bar5 without a startBar still reads as bar
    // 1, and so does a startBar of 0. Seconds are samples over rate, 96000 / 48000 = 2.0, or 0
    // when the rate is absent.
    const Case cases[] = {
        { "take number from the stem", R"({"stem":"take-12-bar5"})", 12, 1, 0.0 },
        { "a present take number wins", R"({"stem":"take-12-bar5","take":3})", 3, 1, 0.0 },
        { "no digits after take-", R"({"stem":"take-x"})", 0, 1, 0.0 },
        { "stem without take-", R"({"stem":"voice"})", 0, 1, 0.0 },
        { "twenty digits are no take number", R"({"stem":"take-12345678901234567890"})", 0, 1, 0.0 },
        { "nine digits are", R"({"stem":"take-123456789-bar1"})", 123456789, 1, 0.0 },
        { "start bar 0", R"({"stem":"take-1","startBar":0})", 1, 1, 0.0 },
        { "start bar given", R"({"stem":"take-1","startBar":17})", 1, 17, 0.0 },
        { "length over rate", R"({"stem":"take-1","lengthSamples":96000,"sampleRate":48000})", 1, 1, 2.0 },
        { "no rate", R"({"stem":"take-1","lengthSamples":96000})", 1, 1, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto take = yb::readCloudTake (entry (c.json));
        ASSERT_TRUE (take.has_value());
        EXPECT_EQ (take->take, c.take);
        EXPECT_EQ (take->startBar, c.startBar);
        EXPECT_DOUBLE_EQ (take->seconds, c.seconds);
        EXPECT_FALSE (take->downloaded);
    }
}

TEST (CloudTake, EntriesThatCannotBeTrustedAreDropped)
{
    // A field that is present but bad drops the whole entry, where an absent one would just take
    // its default: take -5 is refused, no take at all is not.
    const char* refused[] = {
        R"({"take":1})",
        R"({"stem":""})",
        R"({"stem":5})",
        R"({"stem":"../take-1"})",
        R"({"stem":"a/take-1"})",
        R"({"stem":"a\\take-1"})",
        R"({"stem":".take-1"})",
        "{\"stem\":\"take-1\\u0007\"}",
        R"({"stem":"take-1","take":-5})",
        R"({"stem":"take-1","take":1e300})",
        R"({"stem":"take-1","take":"7"})",
        R"({"stem":"take-1","startBar":1000001})",
        R"({"stem":"take-1","startBar":"3"})",
        R"({"stem":"take-1","lengthSamples":-5,"sampleRate":48000})",
        R"({"stem":"take-1","lengthSamples":1e300,"sampleRate":48000})",
        R"({"stem":"take-1","sampleRate":true})",
        R"({"stem":"take-1","uploaded":-1})",
        R"({"stem":"take-1","uploaded":1e300})",
    };

    for (const auto* json : refused)
    {
        SCOPED_TRACE (json);
        EXPECT_FALSE (yb::readCloudTake (entry (json)).has_value());
    }

    EXPECT_FALSE (yb::readCloudTake (juce::var ("take-1")).has_value());
    EXPECT_FALSE (yb::readCloudTake (juce::var (3)).has_value());
}

TEST (CloudTake, TextsAreTidiedAndTheListKeepsItsOrderWithoutDeletedStems)
{
    // Two of the five survive: the text is no object, take-3-bar1 is in the deleted set and ../etc
    // is no acceptable stem.
    const auto listing = entry (R"({"takes":[
        {"stem":"take-2-bar1","song":"s1","songName":"  Night\u0001 drive  ","source":"live","uploaded":1765000000},
        "not an object",
        {"stem":"take-3-bar1","songName":7},
        {"stem":"take-1-bar1"},
        {"stem":"../etc"}
    ]})");

    const auto takes = yb::readCloudTakes (listing.getProperty ("takes", {}), { "take-3-bar1" });

    ASSERT_EQ (takes.size(), 2u);
    EXPECT_EQ (takes[0].stem, "take-2-bar1");
    EXPECT_EQ (takes[0].song, "s1");
    // The outer spaces and the control character go, the inner space stays.
    EXPECT_EQ (takes[0].songName, "Night drive");
    EXPECT_EQ (takes[0].source, "live");
    EXPECT_DOUBLE_EQ (takes[0].uploaded, 1765000000.0);
    EXPECT_EQ (takes[1].stem, "take-1-bar1");
    EXPECT_TRUE (takes[1].songName.isEmpty());

    EXPECT_TRUE (yb::readCloudTakes (juce::var ("takes"), {}).empty());
}
