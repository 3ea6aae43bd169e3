#pragma once
// The "Yarrowby voice" thread: keeps the voice chat in the room it wants,
// retrying a failed connection every 5 s and reconnecting at once when one
// is lost, and every 5 ms moves the microphone and the played mix through
// the echo canceller to the room. Its own thread, except `want` (message
// thread) and construction and destruction (the voice chat's owner).

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "voice/EchoCanceller.h"
#include "voice/RoomFrames.h"
#include "voice/StreamResampler.h"
#include "voice/VoiceChat.h"
#include "voice/VoiceRoom.h"

namespace yb
{
class VoiceChat::Room : public juce::Thread
{
public:
    static constexpr juce::uint32 retryMs = 5000;
    // The room library gives up connecting well within this.
    static constexpr int stopWaitMs = 4000;

    struct Target
    {
        std::string url, token, name;
        bool operator== (const Target& other) const
        {
            return url == other.url && token == other.token && name == other.name;
        }
    };

    explicit Room (VoiceChat& chat);
    ~Room() override;

    void want (const Target& target);

private:
    void run() override;
    bool reconnectDue (const Target& target) const;
    void reconnect (const Target& target);
    bool open (const Target& target);
    void close();
    void pump();
    void dropStaleInput();

    VoiceChat& chat;

    std::mutex wantedLock;
    Target wanted;                      // guarded by wantedLock
    std::atomic<bool> cancel { false }; // set under wantedLock: the connect under way is for a stale target

    // The voice thread only.
    Target inUse;
    std::unique_ptr<VoiceRoom> room;    // null while not connected
    std::unique_ptr<EchoCanceller> canceller;
    StreamResampler playedConverter, micConverter;
    std::vector<Frame> playedFrames, micFrames;
    juce::uint32 retryAt = 0;           // millisecond counter
};
} // namespace yb
