#pragma once
// Puts the artist into the producer's room on the relay and carries what goes
// through it: JSON control messages as text, session messages as binary.
// Message thread only; joined and peer may be read from any thread.

#include "protocol/WebSocket.h"

#include <atomic>
#include <utility>
#include <vector>

namespace yb
{
class RelayClient
{
public:
    using Address = std::pair<juce::String, int>;

    // The most direct-path candidates kept from one "udp_direct".
    static constexpr size_t maxDirectCandidates = 16;

    explicit RelayClient (juce::String roleIn);

    // Starts over in the room for code (cleaned here) on url.
    void join (const juce::String& url, const juce::String& code, const juce::String& tokenIn);

    // Opens the socket on url and queues the join message at once; the
    // ticket, when given, stands in for the account token.
    void open (const juce::String& urlIn, const juce::String& ticket);

    void reportUdpLocal (const juce::String& host, int port);
    void sendStats (const juce::var& stats);

    // One text message from the relay.
    void handleText (const juce::String& text);

    std::function<void()> onJoined;
    std::function<void (bool)> onPeer;
    std::function<void (const juce::MemoryBlock&)> onMessage;
    std::function<void (const juce::String&, bool)> onError;
    std::function<void (const juce::String&, const juce::String&, const juce::String&)> onVoice;
    std::function<void (const juce::String&, int, const juce::MemoryBlock&)> onUdp;
    std::function<void (bool)> onUdpPeer;
    std::function<void (const juce::MemoryBlock&, const std::vector<Address>&)> onUdpDirect;

    juce::String who;
    juce::String name;
    juce::String role;
    juce::String room;
    juce::String token;
    juce::String url;
    // The scheme of the address given to join(): a redirection must keep it.
    juce::String scheme;
    bool moved = false;
    WebSocket socket;
    std::atomic<bool> joined { false };
    std::atomic<bool> peer { false };

private:
    void follow (const juce::var& move);
    void refused (const juce::var& error);
    void accepted (const juce::var& message);
    void directPath (const juce::var& direct);
    void send (const juce::var& message);
    juce::String joinMessage (const juce::String& ticket) const;
};
} // namespace yb
