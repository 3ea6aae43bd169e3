/*
 * Sends one take in three blocking steps: a POST that yields a URL, a PUT of the bytes to it, and
 * a POST that reports them done. The file is read and checked before the first call, so an
 * unusable one costs no network traffic. A step that fails ends the chain with a status for the
 * caller, and nothing is repeated here.
 */
#include "session/BoothUpload.h"

#include "base/Config.h"
#include "base/Json.h"
#include "platform/HttpCall.h"

namespace yb
{
namespace
{
constexpr int requestTimeoutMs = 15000;
constexpr int putTimeoutMs = 120000;
// The connection must come within two minutes; the bytes of a long take on
// a slow line may take longer than that to go.
constexpr int putDeadlineMs = 60 * 60 * 1000;

const juce::String jsonHeader = "Content-Type: application/json";
const juce::String bytesHeader = "Content-Type: application/octet-stream";

juce::MemoryBlock jsonBody (const juce::var& value)
{
    const auto text = juce::JSON::toString (value, true);
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// Builds a new object on each call, so the "size" added for the take request does not show up in
// the done request. The returned var owns the object by reference count.
juce::var request (const BoothFileName& name)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("code", name.code);
    object->setProperty ("name", name.name);
    return object;
}

std::optional<juce::MemoryBlock> readTake (const juce::File& file)
{
    const auto size = file.getSize();

    // Checked before loading, so an oversized file is never read into memory. A missing file has
    // size 0 and stops here too.
    if (size <= 0 || size > BoothOutbox::largestFile)
        return std::nullopt;

    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes) || ! isUploadable (file.getFileName(), bytes))
        return std::nullopt;

    return bytes;
}

int post (const juce::String& url, const juce::var& body, juce::MemoryBlock& answer, const std::atomic<bool>* cancelled)
{
    int status = 0;
    HttpLimits limits;
    limits.maxBodyBytes = (juce::int64) maxUploadAnswerBytes;
    limits.cancelled = cancelled;
    answer = httpCall ("POST", url, jsonBody (body), jsonHeader, status, requestTimeoutMs, limits);
    return status;
}
} // namespace

std::optional<juce::String> readUploadUrl (const juce::MemoryBlock& answer)
{
    if (answer.getSize() > maxUploadAnswerBytes)
        return std::nullopt;

    const auto parsed = parseJson (decodeUtf8 (answer))
                            .value_or (juce::var());
    const auto* object = parsed.getDynamicObject();

    if (object == nullptr || parsed.isArray() || ! object->getProperty ("url").isString())
        return std::nullopt;

    const auto url = object->getProperty ("url").toString();

    if (url.isEmpty())
        return std::nullopt;

    return url;
}

int uploadBoothTake (const juce::String& apiUrl, const juce::File& file, const BoothFileName& name,
                     const std::atomic<bool>* cancelled)
{
    const auto bytes = readTake (file);

    if (! bytes.has_value())
        return BoothOutbox::unreadable;

    auto take = request (name);
    // The size is that of the bytes in memory, so it matches the PUT body even if the file changes
    // on disk meanwhile.
    take.getDynamicObject()->setProperty ("size", (juce::int64) bytes->getSize());

    juce::MemoryBlock answer;
    const auto status = post (apiUrl + "/api/booth/take", take, answer, cancelled);

    if (status != 200)
        return status;

    // An answer without a place to put the bytes is the service's fault, and
    // may be mended: tried again later.
    const auto url = readUploadUrl (answer);

    if (! url.has_value())
        return 0;

    int putStatus = 0;
    HttpLimits limits;
    limits.deadlineMs = putDeadlineMs;
    limits.maxBodyBytes = (juce::int64) maxUploadAnswerBytes;
    limits.cancelled = cancelled;
    httpCall ("PUT", *url, *bytes, bytesHeader, putStatus, putTimeoutMs, limits);

    // Any 2xx counts here, such as 201 or 204, while the take request needs exactly 200. Other
    // statuses become 0, so a 403 from the upload URL is not taken for the service's own answer.
    if (putStatus < 200 || putStatus >= 300)
        return 0;

    return post (apiUrl + "/api/booth/take/done", request (name), answer, cancelled);
}
} // namespace yb
