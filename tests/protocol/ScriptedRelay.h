#pragma once
// The scripted WebSocket server of tests/fixtures/relay_script.py, and waiting
// on the message loop: what the connection tests share. Message thread.

#include <juce_events/juce_events.h>

#include "platform/HttpCall.h"
#include "support/ChildServer.h"

namespace yb::test
{
// Runs the message loop until done() holds or ms have passed; returns done().
inline bool pumpUntil (const std::function<bool()>& done, int ms)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + ms;

    while (! done() && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    return done();
}

// Runs the message loop for ms, for checking that nothing more arrives.
inline void pumpFor (int ms)
{
    pumpUntil ([] { return false; }, ms);
}

class ScriptedRelay
{
public:
    // script: request path -> steps, see relay_script.py.
    explicit ScriptedRelay (const juce::String& script, juce::StringArray options = {})
        : server ([&]
          {
              juce::StringArray arguments { fixturePath ("relay_script.py") };
              arguments.addArray (options);
              arguments.add (script);
              return arguments;
          }())
    {
    }

    bool started() const { return server.started(); }
    int port() const { return server.getPort(); }
    juce::String url (const juce::String& path = "/") const
    {
        return "ws://127.0.0.1:" + juce::String (port()) + path;
    }

    // Every connection so far: path, messages, close_code, done.
    juce::var log() const
    {
        int status = 0;
        const auto body = yb::httpCall ("GET", "http://127.0.0.1:" + juce::String (port()) + "/log", {}, {},
                                        status, 3000);
        return status == 200 ? juce::JSON::parse (body.toString()) : juce::var();
    }

    // Polls the log until check holds for it; returns the last log read.
    juce::var waitForLog (const std::function<bool (const juce::var&)>& check, int ms = 5000) const
    {
        juce::var last;
        pumpUntil ([&]
        {
            last = log();
            return check (last);
        }, ms);
        return last;
    }

private:
    ChildServer server;
};

// The messages of connection index in a log, or an empty array.
inline juce::Array<juce::var> messagesOf (const juce::var& log, int index)
{
    if (auto* list = log[index]["messages"].getArray())
        return *list;

    return {};
}
} // namespace yb::test
