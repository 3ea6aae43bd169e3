/*
 * Checks what comes from the service before the rest of the program uses it. A listing is read
 * entry by entry, with names passing isPlainFileName and times turned into milliseconds; a sidecar
 * must keep to the size limit and parse as a JSON object. Parsed sidecars can then be compared by
 * the keys that tell one recording from another.
 */
#include "cloud/CloudNames.h"

#include "base/Config.h"
#include "base/Json.h"

#include <cmath>

namespace yb
{
namespace
{
constexpr int longestFileName = 200; // characters; file systems allow 255 bytes
constexpr double latestSeconds = 1.0e11;

bool isControl (juce::juce_wchar c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

// The range is checked before the multiplication and rounding: 1.5 s becomes 1500, and the upper
// bound of 1.0e11 s gives 1.0e14 ms, the largest time the ledger reads back.
std::optional<juce::int64> milliseconds (const juce::var& seconds)
{
    if (! (seconds.isInt() || seconds.isInt64() || seconds.isDouble()))
        return std::nullopt;

    const auto value = (double) seconds;

    if (! std::isfinite (value) || value < 0.0 || value > latestSeconds)
        return std::nullopt;

    return (juce::int64) std::llround (value * 1000.0);
}

// Type counts as well as value: 5 equals 5.0, but the string "5" does not equal 5. A key missing
// on both sides is equal, on one side different.
bool sameValue (const juce::var& a, const juce::var& b)
{
    if (a.isVoid() || b.isVoid())
        return a.isVoid() && b.isVoid();

    if (a.isString() || b.isString())
        return a.isString() && b.isString() && a.toString() == b.toString();

    const auto number = [] (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); };
    return number (a) && number (b) && (double) a == (double) b;
}
} // namespace

bool isPlainFileName (const juce::String& name)
{
    if (name.isEmpty() || name.length() > longestFileName || name.startsWithChar ('.')
        || name.containsAnyOf ("/\\"))
        return false;

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (isControl (*p))
            return false;

    return true;
}

std::optional<CloudListing> parseCloudListing (const juce::String& text)
{
    const auto parsed = parseJson (text);

    if (! parsed || parsed->getDynamicObject() == nullptr || ! (*parsed)["files"].isArray())
        return std::nullopt;

    CloudListing listing;
    const auto& files = *(*parsed)["files"].getArray();

    for (int i = 0; i < std::min (files.size(), mostCloudFiles); ++i)
    {
        const auto name = files[i]["name"];
        const auto time = milliseconds (files[i]["uploaded"]);

        if (name.isString() && isPlainFileName (name.toString()) && time)
            listing.files[name.toString()] = *time;
    }

    // These names are not checked as file names: passOver just looks them up. A missing list
    // leaves the set empty.
    if (const auto* deleted = (*parsed)["deleted"].getArray())
        for (int i = 0; i < std::min (deleted->size(), mostCloudFiles); ++i)
            if ((*deleted)[i].isString())
                listing.deleted.insert ((*deleted)[i].toString());

    return listing;
}

std::optional<juce::var> parseSidecar (const juce::MemoryBlock& bytes)
{
    if (bytes.getSize() == 0 || bytes.getSize() > (size_t) maxJsonBytes)
        return std::nullopt;

    auto parsed = parseJson (decodeUtf8 (bytes));

    if (! parsed || parsed->getDynamicObject() == nullptr)
        return std::nullopt;

    return parsed;
}

bool sameRecording (const juce::var& a, const juce::var& b)
{
    for (const auto* key : { "session", "startSample", "lengthSamples" })
        if (! sameValue (a[key], b[key]))
            return false;

    return true;
}
} // namespace yb
