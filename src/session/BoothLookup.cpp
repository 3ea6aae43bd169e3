/*
 * Turns a session code into a checked booth and its decoded beat. fetchBooth gets the lookup's
 * JSON, readBooth reduces it to clipped and range-checked fields, and storedBeatFor decodes the
 * bytes downloaded from the URL they name. A stage runs only when the one before it succeeded, so
 * the filled parts of the BoothAnswer tell how far the call came. No state is kept between calls.
 */
#include "session/BoothLookup.h"

#include "base/Config.h"
#include "base/Json.h"
#include "platform/HttpCall.h"

#include <cmath>

namespace yb
{
namespace
{
constexpr int lookupTimeoutMs = 10000;
constexpr int downloadTimeoutMs = 120000;
constexpr int producerNameLength = 60;
constexpr int textLength = 256;

juce::String textOf (const juce::var& value, int length)
{
    return value.isString() ? value.toString().substring (0, length) : juce::String();
}

// Booleans and numeric strings such as "120" give nothing; a plain cast of the var would quietly
// turn them into numbers.
std::optional<double> numberOf (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isDouble())
        return (double) value;
    return std::nullopt;
}

// A time signature part: 4 when absent; nothing when it is there but is not
// a whole number from 1 to 64.
std::optional<int> signaturePart (const juce::DynamicObject& booth, const char* name)
{
    if (! booth.hasProperty (name))
        return 4;

    const auto n = numberOf (booth.getProperty (name));
    // The range is tested before the cast, so the value fits an int. 3.0 passes as 3, while 3.5
    // fails the floor test and 0 the range.
    if (! n.has_value() || ! (*n >= 1.0 && *n <= 64.0) || *n != std::floor (*n))
        return std::nullopt;
    return (int) *n;
}
} // namespace

std::optional<Booth> readBooth (const juce::MemoryBlock& answer)
{
    if (answer.getSize() > maxAnswerBytes)
        return std::nullopt;

    // The answer is one flat object; the shared reader refuses deep nesting
    // before JUCE's recursive one sees it.
    const auto parsed = parseJson (decodeUtf8 (answer)).value_or (juce::var());
    // Text that does not parse has become a void var, which holds no object, so it is refused by
    // the same test as a bare number or string.
    const auto* object = parsed.getDynamicObject();
    if (object == nullptr || parsed.isArray())
        return std::nullopt;

    Booth booth;
    booth.kind = textOf (object->getProperty ("kind"), textLength);
    // Unlike the other texts the URL is not clipped, since a shortened one would no longer lead to
    // the beat.
    booth.url = object->getProperty ("url").isString() ? object->getProperty ("url").toString() : juce::String();
    booth.producer = textOf (object->getProperty ("producer"), producerNameLength);
    booth.project = textOf (object->getProperty ("project"), textLength);
    booth.song = textOf (object->getProperty ("song"), textLength);
    booth.name = textOf (object->getProperty ("name"), textLength);

    if (booth.url.isEmpty())
        return std::nullopt;

    // A pack's pieces carry their own tempo and time signature.
    if (! booth.isAudio())
        return booth;

    const auto bpm = numberOf (object->getProperty ("bpm"));
    const auto numerator = signaturePart (*object, "numerator");
    const auto denominator = signaturePart (*object, "denominator");

    // Written so that a NaN fails. A zero denominator would divide every bar.
    if (! bpm.has_value() || ! (*bpm > 0.0 && *bpm < 1000.0) || ! numerator.has_value() || ! denominator.has_value())
        return std::nullopt;

    booth.bpm = *bpm;
    booth.numerator = *numerator;
    booth.denominator = *denominator;
    return booth;
}

std::shared_ptr<const StoredBeat> storedBeatFor (const Booth& booth, const juce::MemoryBlock& bytes)
{
    if (bytes.getSize() > maxBeatBytes)
        return {};

    // The kind picks the decoder. A pack is decoded from its bytes alone, and its booth still has
    // the default bpm of 0.
    auto beat = booth.isAudio() ? StoredBeat::fromAudio (bytes, booth.bpm, booth.numerator, booth.denominator)
                                : StoredBeat::decode (bytes);

    if (! beat.has_value())
        return {};
    return std::make_shared<const StoredBeat> (std::move (*beat));
}

BoothAnswer fetchBooth (const juce::String& apiUrl, const juce::String& code, const std::atomic<bool>* cancelled)
{
    BoothAnswer result;
    HttpLimits lookup;
    lookup.maxBodyBytes = (juce::int64) maxAnswerBytes;
    lookup.cancelled = cancelled;
    const auto answer = httpCall ("GET", apiUrl + "/api/booth?code=" + code, {}, {}, result.status, lookupTimeoutMs, lookup);

    if (result.status != 200)
        return result;

    result.booth = readBooth (answer);
    if (! result.booth.has_value())
        return result;

    // The download has its own status so that result.status stays the lookup's: a failed download
    // leaves 200 and a booth, but no beat.
    int status = 0;
    HttpLimits download;
    download.maxBodyBytes = (juce::int64) maxBeatBytes;
    download.cancelled = cancelled;
    const auto bytes = httpCall ("GET", result.booth->url, {}, {}, status, downloadTimeoutMs, download);

    if (status == 200)
        result.beat = storedBeatFor (*result.booth, bytes);

    return result;
}
} // namespace yb
