#include "platform/HttpCall.h"

namespace yb
{
namespace
{
juce::String hostOf (const juce::String& url)
{
    auto rest = url.fromFirstOccurrenceOf ("://", false, false)
                   .upToFirstOccurrenceOf ("/", false, false)
                   .upToFirstOccurrenceOf ("?", false, false)
                   .upToFirstOccurrenceOf ("#", false, false);

    // user:password@host is no part of a URL the service hands out, and would
    // hide the real host from the check below.
    if (rest.containsChar ('@'))
        return {};

    if (rest.startsWithChar ('['))
        return rest.upToFirstOccurrenceOf ("]", true, false);

    return rest.upToFirstOccurrenceOf (":", false, false);
}

bool isLoopbackHost (const juce::String& host)
{
    if (host.equalsIgnoreCase ("localhost") || host == "[::1]")
        return true;

    juce::StringArray parts;
    parts.addTokens (host, ".", {});

    if (parts.size() != 4 || parts[0] != "127")
        return false;

    for (auto& p : parts)
        if (p.isEmpty() || ! p.containsOnly ("0123456789") || p.length() > 3 || p.getIntValue() > 255)
            return false;

    return true;
}
} // namespace

bool isFetchableUrl (const juce::String& url)
{
    if (url.startsWithIgnoreCase ("https://"))
        return hostOf (url).isNotEmpty();

    if (url.startsWithIgnoreCase ("http://"))
        return isLoopbackHost (hostOf (url));

    return false;
}

juce::MemoryBlock httpCall (const juce::String& method,
                            const juce::String& url,
                            const juce::MemoryBlock& body,
                            const juce::String& extraHeaders,
                            int& status,
                            int timeoutMs)
{
    status = 0;

    if (! isFetchableUrl (url))
        return {};

    auto request = juce::URL::createWithoutParsing (url);

    if (body.getSize() > 0)
        request = request.withPOSTData (body);

    auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                       .withHttpRequestCmd (method)
                       .withExtraHeaders (extraHeaders)
                       .withConnectionTimeoutMs (timeoutMs)
                       .withStatusCode (&status);

    auto stream = request.createInputStream (options);

    if (stream == nullptr)
    {
        status = 0;
        return {};
    }

    juce::MemoryBlock response;
    stream->readIntoMemoryBlock (response);
    return response;
}
} // namespace yb
