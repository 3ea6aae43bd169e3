/*
 * Turns the ledger into its JSON text and back, and makes the hashes it stores. Reading is strict
 * about the whole and lenient about the parts: a text that is no JSON object gives nothing, while
 * a malformed entry is dropped and the others are kept. Hashes pass isHashText and times pass
 * uploadTime before they enter the map.
 */
#include "cloud/CloudLedger.h"

#include "base/Json.h"
#include "cloud/CloudNames.h"

#include <cmath>

namespace yb
{
namespace
{
// Later than any upload time in milliseconds this century.
constexpr double latestTime = 1.0e14;

// Hashes stay text and are compared as text, so this checks the shape alone: an optional minus and
// 1 to 19 digits, as many as a 64-bit integer can need.
bool isHashText (const juce::String& text)
{
    const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;
    return digits.isNotEmpty() && digits.length() <= 19 && digits.containsOnly ("0123456789");
}

std::optional<juce::int64> uploadTime (const juce::var& v)
{
    if (! (v.isInt() || v.isInt64() || v.isDouble()))
        return std::nullopt;

    const auto value = (double) v;

    // The lower bound lets -1 through, which ledgerText writes for a time not yet known.
    if (! std::isfinite (value) || value < -1.0 || value > latestTime)
        return std::nullopt;

    return (juce::int64) std::llround (value);
}
} // namespace

juce::String sidecarHash (const juce::String& text)
{
    return juce::String (text.hashCode64());
}

std::optional<Ledger> parseLedger (const juce::String& text)
{
    const auto parsed = parseJson (text);
    auto* object = parsed ? parsed->getDynamicObject() : nullptr;

    if (object == nullptr)
        return std::nullopt;

    Ledger ledger;

    for (const auto& property : object->getProperties())
    {
        const auto name = property.name.toString();
        const auto* pair = property.value.getArray();

        if (! isPlainFileName (name) || pair == nullptr || pair->size() != 2 || ! (*pair)[0].isString())
            continue;

        const auto hash = (*pair)[0].toString();
        const auto uploaded = uploadTime ((*pair)[1]);

        if (isHashText (hash) && uploaded)
            ledger[name] = { hash, *uploaded };
    }

    return ledger;
}

juce::String ledgerText (const Ledger& ledger)
{
    auto* object = new juce::DynamicObject();

    for (const auto& [name, entry] : ledger)
        if (entry.hash.isNotEmpty())
            object->setProperty (name, juce::Array<juce::var> { entry.hash, entry.uploaded });

    return juce::JSON::toString (juce::var (object), true) + "\r\n";
}
} // namespace yb
