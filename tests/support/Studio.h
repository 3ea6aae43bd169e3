#pragma once
// The test studio (tools/studio: relay, service and producer stand-ins) on free
// loopback ports for one test, with calls into its control interface.

#include "support/ChildServer.h"

namespace yb::test
{
class Studio
{
public:
    explicit Studio (juce::StringArray extraArguments = {});

    bool started() const { return info.isObject(); }

    juce::String code() const { return info["code"].toString(); }
    juce::String relayUrl() const { return info["relay"].toString(); }
    juce::String apiUrl() const { return info["api"].toString(); }

    // One control call; the answer parsed as JSON (void when it is not JSON).
    juce::var call (const juce::String& method, const juce::String& path, const juce::String& body = {}) const;
    juce::var get (const juce::String& path) const { return call ("GET", path); }
    juce::var post (const juce::String& path, const juce::String& body = {}) const { return call ("POST", path, body); }
    juce::var postBytes (const juce::String& path, const juce::MemoryBlock& body) const;
    // A GET whose answer is bytes (a beat's samples, a pack of messages).
    juce::MemoryBlock getBytes (const juce::String& path) const;

    // The relay's log events of one kind, in order.
    juce::Array<juce::var> relayEvents (const juce::String& event) const;

    // Messages the producer received with the given tag, in order.
    juce::Array<juce::var> producerReceived (const juce::String& tag) const;

private:
    ChildServer server;
    juce::var info;
};

// Runs the message loop until the condition holds or the time is up; returns
// whether it held.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs);

// Runs the message loop for the given time.
void pumpFor (int ms);
} // namespace yb::test
