#pragma once
// A WebSocket client for the relay connection: text and binary messages over
// ws:// or wss://, one connection at a time, every event on the message thread.
// Any thread may call open, close, the sends, isOpen and pendingSends; the
// callbacks run on the message thread only.

#include "protocol/MessageLimits.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>
#include <memory>

namespace yb
{
class WebSocket
{
public:
    // The largest message received; a larger one ends the connection.
    static constexpr size_t maxMessageSize = messageSizeLimit;
    // A connection that has received nothing for half of this is pinged, and
    // one that has received nothing at all for the whole of it fails (through
    // onClose): a path that went silent is noticed, a quiet relay is not.
    static constexpr auto idleTimeout = std::chrono::seconds (12);

    WebSocket();
    ~WebSocket();

    WebSocket (const WebSocket&) = delete;
    WebSocket& operator= (const WebSocket&) = delete;

    std::function<void (const juce::MemoryBlock&)> onBinary;
    std::function<void (const juce::String&)> onText;
    // Called once when the connection fails or drops (never after close()).
    std::function<void (const juce::String&)> onClose;

    // Starts a connection and returns at once; any previous one is closed
    // first. There is no "connected" event: sends are queued until the
    // handshake is done, and a failure arrives through onClose.
    void open (const juce::String& url);

    // Ends the connection with the normal closure code; no onClose follows.
    void close();

    // True from open() until close() or a failure of the current connection,
    // so also while the handshake is still under way.
    bool isOpen() const;

    // Queue one message; false when no connection is being held open.
    bool sendText (const juce::String& text);
    bool sendBinary (const juce::MemoryBlock& block);

    // Sends of the current connection that have not completed yet.
    int pendingSends() const;

    // For tests only: a shorter idle time-out for later connections of this
    // socket.
    void setIdleTimeoutForTesting (std::chrono::milliseconds timeout);

    // For tests only: trust one more certificate authority (PEM) on later
    // wss:// connections of this socket, besides the system's store.
    void trustCertificateAuthorityForTesting (const juce::String& pem);

    struct Impl;

private:
    bool send (std::string data, bool binary);

    std::shared_ptr<Impl> impl;
};
} // namespace yb
