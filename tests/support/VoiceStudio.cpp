/*
 * Runs the voice room script as a child server and asks it questions over HTTP. The constructor
 * fetches the room's info once; that reply decides whether the room counts as started, and names
 * the CA file that goes into the environment.
 */
#include "support/VoiceStudio.h"

#include "platform/HttpCall.h"

namespace yb::test
{
namespace
{
juce::StringArray voiceCommand (juce::StringArray extra)
{
    extra.insert (0, juce::String (YB_STUDIO_DIR) + "/voice.py");
    return extra;
}
} // namespace

VoiceStudio::VoiceStudio (juce::StringArray extraArguments)
    : server (voiceCommand (std::move (extraArguments)))
{
    // Returning here leaves info void, so started() is false.
    if (! server.started())
        return;

    info = get ("/voice/info");

    if (info.isObject())
        environment.set ("SSL_CERT_FILE", caFile().toRawUTF8());
}

juce::var VoiceStudio::call (const juce::String& method, const juce::String& path) const
{
    int status = 0;
    const auto reply = yb::httpCall (method, server.baseUrl() + path, {}, {}, status, 10000);
    return juce::JSON::parse (reply.toString());
}

VoiceStudio::Heard VoiceStudio::heardFrom (const juce::String& userName) const
{
    // Escaped as a parameter, so a space or an & in the name stays inside the query value.
    const auto answer = get ("/voice/heard?from=" + juce::URL::addEscapeChars (userName, true));
    return { (int) answer["samples"], (double) answer["rms"], (double) answer["frequency"] };
}
} // namespace yb::test
