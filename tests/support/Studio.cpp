/*
 * Starts the studio server for a test and wraps its HTTP control interface in calls that return
 * parsed JSON or bytes. The constructor fetches the studio's info once, and the code, the
 * addresses and started() are read from that answer. The pump functions run the JUCE message loop,
 * so messages posted to it are handled while a test waits; call them on the message thread.
 */
#include "support/Studio.h"

#include "platform/HttpCall.h"

#include <juce_events/juce_events.h>

namespace yb::test
{
namespace
{
// The studio answers its control calls at once, but some (a booth's beat,
// say) make audio first, which a loaded machine can stretch to seconds;
// a call that answers ends the wait.
constexpr int controlTimeoutMs = 20000;

juce::StringArray studioCommand (juce::StringArray extra)
{
    extra.insert (0, juce::String (YB_STUDIO_DIR) + "/studio.py");
    return extra;
}
} // namespace

Studio::Studio (juce::StringArray extraArguments)
    : server (studioCommand (std::move (extraArguments)))
{
    // Without a JSON object in reply, info leaves started() false, even if the server process
    // runs.
    if (server.started())
        info = get ("/studio/info");
}

juce::var Studio::call (const juce::String& method, const juce::String& path, const juce::String& body) const
{
    int status = 0;
    const auto reply = yb::httpCall (method, server.baseUrl() + path,
                                     juce::MemoryBlock (body.toRawUTF8(), body.getNumBytesAsUTF8()),
                                     body.isEmpty() ? juce::String() : "Content-Type: application/json",
                                     status, controlTimeoutMs);
    // The status is not looked at, so an error reply with a JSON body is returned like any other.
    return juce::JSON::parse (reply.toString());
}

juce::var Studio::postBytes (const juce::String& path, const juce::MemoryBlock& body) const
{
    int status = 0;
    const auto reply = yb::httpCall ("POST", server.baseUrl() + path, body,
                                     "Content-Type: application/octet-stream", status, controlTimeoutMs);
    return juce::JSON::parse (reply.toString());
}

juce::MemoryBlock Studio::getBytes (const juce::String& path) const
{
    int status = 0;
    auto reply = yb::httpCall ("GET", server.baseUrl() + path, {}, {}, status, controlTimeoutMs);
    // An error's body must not be taken for samples or messages, so only a 200 passes it on.
    return status == 200 ? reply : juce::MemoryBlock();
}

juce::Array<juce::var> Studio::relayEvents (const juce::String& event) const
{
    const auto answer = get ("/studio/relay/log?event=" + juce::URL::addEscapeChars (event, true));
    const auto* events = answer["events"].getArray();
    // A reply without the array gives an empty list, the same as no events. The array is copied
    // because it belongs to answer, which ends here.
    return events != nullptr ? *events : juce::Array<juce::var>();
}

juce::Array<juce::var> Studio::producerReceived (const juce::String& tag) const
{
    const auto answer = get ("/studio/producer/received?tag=" + tag);
    const auto* messages = answer["messages"].getArray();
    return messages != nullptr ? *messages : juce::Array<juce::var>();
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        // Checked after the condition, so one that already holds succeeds even with a timeout of
        // 0.
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        // Short slices, so the condition is tested again about every 5 ms.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}
} // namespace yb::test
