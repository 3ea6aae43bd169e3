#pragma once
// The one blocking call to the service's HTTP API and to the storage URLs it
// hands out. Any thread but the message thread; keeps no state.

#include <juce_core/juce_core.h>

namespace yb
{
// Returns the whole response body; status receives the HTTP status, or 0 when
// no connection could be made. Only https:// URLs, or http:// to a loopback
// host, are fetched: anything else (file://, ftp://, http to another host)
// gives status 0 and an empty body without touching the disk or the network.
juce::MemoryBlock httpCall (const juce::String& method,
                            const juce::String& url,
                            const juce::MemoryBlock& body,
                            const juce::String& extraHeaders,
                            int& status,
                            int timeoutMs);

// True for the URLs httpCall will fetch.
bool isFetchableUrl (const juce::String& url);
} // namespace yb
