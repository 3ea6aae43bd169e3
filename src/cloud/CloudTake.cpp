/*
 * Turns the untyped values of a takes listing into CloudTake records, and keeps no state between
 * calls. readCloudTakes hands each array element to readCloudTake, which checks the stem, then
 * reads texts leniently and numbers strictly: a text of the wrong type becomes empty, while a
 * number of the wrong type refuses the whole entry. The numbers are narrowed from double only
 * after all of them have passed their ranges, so the casts cannot overflow.
 */
#include "cloud/CloudTake.h"

#include "base/Config.h"
#include "cloud/CloudNames.h"

#include <cmath>
#include <limits>

namespace yb
{
namespace
{
// Year 3000: later upload times are nobody's clock.
constexpr double latestUpload = 32503680000.0;
// Ten digits could exceed an int.
constexpr int maxTakeDigits = 9;

bool isNumber (const juce::var& value)
{
    // A bool or a text holding digits is refused, although var would convert either to a double.
    return value.isInt() || value.isInt64() || value.isDouble();
}

// A number of the entry: `fallback` when it is absent; not ok (the entry is
// refused) when it has another type or is not finite or out of range.
struct Number
{
    bool ok = true;
    double value = 0.0;
};

Number numberIn (const juce::var& entry, const char* name, double fallback, double low, double high)
{
    const auto value = entry.getProperty (name, {});
    // A JSON null is void too, so it takes the fallback just as a missing key does.
    if (value.isVoid() || value.isUndefined())
        return { true, fallback };
    if (! isNumber (value))
        return { false, 0.0 };
    const auto number = static_cast<double> (value);
    // NaN compares false with both bounds, so the range test alone would let it through.
    if (! std::isfinite (number) || number < low || number > high)
        return { false, 0.0 };
    return { true, number };
}

juce::String textIn (const juce::var& entry, const char* name)
{
    const auto value = entry.getProperty (name, {});
    return value.isString() ? tidyText (value.toString(), 200) : juce::String();
}

// The number at the start of what follows the first "take-" in the stem.
int takeFromStem (const juce::String& stem)
{
    const int at = stem.indexOf ("take-");
    if (at < 0)
        return 0;
    // For "x-take-12-b" the marker is at 2, the rest from 7 is "12-b", and the result is 12.
    const auto digits = stem.substring (at + 5).initialSectionContainingOnly ("0123456789");
    return digits.isEmpty() || digits.length() > maxTakeDigits ? 0 : digits.getIntValue();
}
} // namespace

std::optional<CloudTake> readCloudTake (const juce::var& entry)
{
    if (entry.getDynamicObject() == nullptr)
        return std::nullopt;

    const auto stemValue = entry.getProperty ("stem", {});
    if (! stemValue.isString() || ! isPlainFileName (stemValue.toString()))
        return std::nullopt;

    CloudTake take;
    take.stem = stemValue.toString();
    take.song = textIn (entry, "song");
    take.songName = tidyName (textIn (entry, "songName"));
    take.source = textIn (entry, "source");

    constexpr double intMax = std::numeric_limits<int>::max();
    // The fallback skips the range test, so -1 can only mean that the entry has no take number;
    // the stem is searched then.
    const auto number = numberIn (entry, "take", -1.0, 0.0, intMax);
    const auto bar = numberIn (entry, "startBar", 1.0, -intMax, maxListedStartBar);
    const auto length = numberIn (entry, "lengthSamples", 0.0, 0.0, (double) maxListedSamples);
    const auto rate = numberIn (entry, "sampleRate", 0.0, 0.0, 1.0e7);
    const auto uploaded = numberIn (entry, "uploaded", 0.0, 0.0, latestUpload);
    if (! (number.ok && bar.ok && length.ok && rate.ok && uploaded.ok))
        return std::nullopt;

    take.take = number.value >= 0.0 ? static_cast<int> (number.value) : takeFromStem (take.stem);
    // Bars below 1 are accepted and raised to 1 rather than costing the entry.
    take.startBar = juce::jmax (1, static_cast<int> (bar.value));
    take.lengthSamples = (juce::int64) length.value;
    // 96000 samples at 48000 give 2.0 seconds; a missing rate is 0 and must not be divided by.
    take.seconds = rate.value > 0.0 ? length.value / rate.value : 0.0;
    take.uploaded = uploaded.value;
    return take;
}

std::vector<CloudTake> readCloudTakes (const juce::var& takes, const std::set<juce::String>& deleted)
{
    std::vector<CloudTake> result;
    const auto* entries = takes.getArray();
    if (entries == nullptr)
        return result;
    for (const auto& entry : *entries)
        if (auto take = readCloudTake (entry); take.has_value() && deleted.count (take->stem) == 0)
            result.push_back (std::move (*take));
    return result;
}

// The pointer leads into the caller's vector and dangles once that vector is changed or destroyed.
const CloudTake* firstFiledTakeOf (const std::vector<CloudTake>& takes, const juce::String& source)
{
    if (source.isEmpty())
        return nullptr;
    for (const auto& take : takes)
        if (take.source == source && take.song.isNotEmpty())
            return &take;
    return nullptr;
}
} // namespace yb
