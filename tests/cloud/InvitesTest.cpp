// Reading the service's list of invites: only the newest counts, and only an
// invite the artist can act on comes out (a real id, a name, a valid code).

#include <gtest/gtest.h>

#include "base/Json.h"
#include "cloud/Invites.h"

namespace
{
struct Case
{
    const char* what;
    const char* json;
    int id;              // 0: no invite
    const char* producer;
    const char* code;
};

// Text that does not parse is read as a void var, so a case must be well-formed JSON to reach the
// check it names.
std::optional<yb::Invite> read (const juce::String& json)
{
    return yb::readNewestInvite (yb::parseJson (json).value_or (juce::var()));
}
} // namespace

TEST (Invites, OnlyTheNewestInviteCountsAndOnlyWhenItCanBeActedOn)
{
    // Position decides which invite is newest: with id 0 first and id 3 second nothing comes out,
    // so there is no falling back to an older one. Codes are cleaned before they are measured: "
    // abcd-2345 " becomes ABCD2345, while ABCD1O45 has eight characters but loses some in cleaning
    // and ends up short. Ids stop at 2147483647, the largest 32-bit int.
    const Case cases[] {
        { "newest first", R"({"invites": [{"id": 7, "producer": "Dex", "code": "ABCD2345"}, {"id": 3, "producer": "Kim", "code": "WXYZ7893"}]})",
          7, "Dex", "ABCD2345" },
        { "code typed loosely", R"({"invites": [{"id": 1, "producer": "Dex", "code": " abcd-2345 "}]})", 1, "Dex", "ABCD2345" },
        { "name tidied", "{\"invites\": [{\"id\": 1, \"producer\": \"  Dex\\u0007 Morgan \\t\", \"code\": \"ABCD2345\"}]}",
          1, "Dex Morgan", "ABCD2345" },
        { "largest id", R"({"invites": [{"id": 2147483647, "producer": "Dex", "code": "ABCD2345"}]})", 2147483647, "Dex", "ABCD2345" },
        { "no list", R"({"other": []})", 0, "", "" },
        { "empty list", R"({"invites": []})", 0, "", "" },
        { "list not an array", R"({"invites": {"id": 1, "producer": "Dex", "code": "ABCD2345"}})", 0, "", "" },
        { "answer an array", R"([{"id": 1, "producer": "Dex", "code": "ABCD2345"}])", 0, "", "" },
        { "newest unusable, older ignored", R"({"invites": [{"id": 0, "producer": "Dex", "code": "ABCD2345"}, {"id": 3, "producer": "Kim", "code": "WXYZ7893"}]})",
          0, "", "" },
        { "negative id", R"({"invites": [{"id": -4, "producer": "Dex", "code": "ABCD2345"}]})", 0, "", "" },
        { "id past int32", R"({"invites": [{"id": 2147483648, "producer": "Dex", "code": "ABCD2345"}]})", 0, "", "" },
        { "id a fraction", R"({"invites": [{"id": 1.5, "producer": "Dex", "code": "ABCD2345"}]})", 0, "", "" },
        { "id a text", R"({"invites": [{"id": "7", "producer": "Dex", "code": "ABCD2345"}]})", 0, "", "" },
        { "no id", R"({"invites": [{"producer": "Dex", "code": "ABCD2345"}]})", 0, "", "" },
        { "short code", R"({"invites": [{"id": 1, "producer": "Dex", "code": "ABC2345"}]})", 0, "", "" },
        { "code short once cleaned", R"({"invites": [{"id": 1, "producer": "Dex", "code": "ABCD1O45"}]})", 0, "", "" },
        { "long code", R"({"invites": [{"id": 1, "producer": "Dex", "code": "ABCD23456"}]})", 0, "", "" },
        { "code a number", R"({"invites": [{"id": 1, "producer": "Dex", "code": 23452345}]})", 0, "", "" },
        { "name only control characters", "{\"invites\": [{\"id\": 1, \"producer\": \" \\u0001\\u0002 \", \"code\": \"ABCD2345\"}]}",
          0, "", "" },
        { "no name", R"({"invites": [{"id": 1, "code": "ABCD2345"}]})", 0, "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto invite = read (c.json);
        // Asserted before the dereferences below, and compared with id 0 so that one table holds
        // both the accepted and the refused answers.
        ASSERT_EQ (invite.has_value(), c.id != 0);
        if (! invite)
            continue;
        EXPECT_EQ (invite->id, c.id);
        EXPECT_EQ (invite->producer, c.producer);
        EXPECT_EQ (invite->code, c.code);
    }
}

TEST (Invites, TextsBeyondAnyRealNameOrCodeAreRefusedAndLongNamesCut)
{
    // Builds the answer as vars instead of JSON text, so that very long strings need no escaping.
    // The objects are reference counted and each is handed to a var, which is why nothing here
    // deletes them. The id is a fixed valid one, leaving the name and the code as the two things
    // that can cause a refusal.
    const auto withProducer = [] (const juce::String& producer, const juce::String& code)
    {
        auto* invite = new juce::DynamicObject();
        invite->setProperty ("id", 5);
        invite->setProperty ("producer", producer);
        invite->setProperty ("code", code);
        auto* answer = new juce::DynamicObject();
        answer->setProperty ("invites", juce::Array<juce::var> { juce::var (invite) });
        return yb::readNewestInvite (juce::var (answer));
    };

    // Over the 40 characters that are kept but within maxProducerBytes, so the name is cut and the
    // invite still counts.
    const auto fortyNine = juce::String::repeatedString ("x", 49);
    ASSERT_TRUE (withProducer (fortyNine, "ABCD2345").has_value());
    EXPECT_EQ (withProducer (fortyNine, "ABCD2345")->producer.length(), 40);

    // One byte past the limit refuses the invite instead of cutting the name. Each x is one byte
    // in UTF-8, so the repeat count is the byte count.
    EXPECT_FALSE (withProducer (juce::String::repeatedString ("x", yb::maxProducerBytes + 1), "ABCD2345"));
    // A code hidden in padding that cleaning would strip is still refused.
    EXPECT_FALSE (withProducer ("Dex", juce::String::repeatedString ("-", yb::maxInviteCodeBytes) + "ABCD2345"));
}
