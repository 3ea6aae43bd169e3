#pragma once
// The studio's voice room (tools/studio/voice.py) for one test: a private
// murmurd on 127.0.0.1 with its own CA, and the producer in its channel
// talking a 440 Hz voice and playing 1250 Hz music. While it lives,
// SSL_CERT_FILE names its CA, so clients verify the server against it as
// against the system's store. Start it before any thread that opens TLS.

#include "support/ChildServer.h"
#include "support/ScopedEnvironment.h"

namespace yb::test
{
class VoiceStudio
{
public:
    static constexpr double voiceHz = 440.0;
    static constexpr double musicHz = 1250.0;
    static constexpr double level = 0.25;

    explicit VoiceStudio (juce::StringArray extraArguments = {});

    bool started() const { return info.isObject(); }
    std::string url() const { return info["url"].toString().toStdString(); }
    juce::String caFile() const { return info["ca"].toString(); }

    juce::var get (const juce::String& path) const { return call ("GET", path); }
    juce::var post (const juce::String& path) const { return call ("POST", path); }

    // What the producer heard from a user over the last second.
    struct Heard
    {
        int samples = 0;
        double rms = 0;
        double frequency = 0;
    };
    Heard heardFrom (const juce::String& userName) const;

private:
    juce::var call (const juce::String& method, const juce::String& path) const;

    ChildServer server;
    juce::var info;
    ScopedEnvironment environment;
};
} // namespace yb::test
