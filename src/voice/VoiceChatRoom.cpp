#include "voice/VoiceChatRoom.h"

namespace yb
{
namespace
{
bool reached (juce::uint32 now, juce::uint32 at)
{
    return (juce::int32) (now - at) >= 0;
}
} // namespace

VoiceChat::Room::Room (VoiceChat& owner) : juce::Thread ("Yarrowby voice"), chat (owner)
{
    startThread();
}

VoiceChat::Room::~Room()
{
    signalThreadShouldExit();
    {
        const std::lock_guard<std::mutex> lock (wantedLock);
        cancel = true;
    }
    notify();
    stopThread (stopWaitMs);
}

void VoiceChat::Room::want (const Target& target)
{
    {
        const std::lock_guard<std::mutex> lock (wantedLock);
        if (target == wanted)
            return;
        wanted = target;
        cancel = true;
    }
    notify();
}

bool VoiceChat::Room::reconnectDue (const Target& target) const
{
    if (! (target == inUse))
        return true;

    // A lost connection is made again at once; a failed one 5 s later.
    if (room != nullptr && ! room->connected())
        return true;

    return chat.state == State::failed && reached (juce::Time::getMillisecondCounter(), retryAt);
}

void VoiceChat::Room::run()
{
    while (! threadShouldExit())
    {
        Target target;
        bool due = false;
        {
            const std::lock_guard<std::mutex> lock (wantedLock);
            if (threadShouldExit())
                break;

            target = wanted;
            due = reconnectDue (target);
            if (due)
                cancel = false;
        }

        if (due)
            reconnect (target);

        if (! inUse.url.empty())
            pump();

        // Nothing to move while no room is wanted: want() wakes the thread.
        wait (inUse.url.empty() ? 250 : 5);
    }

    close();
}

void VoiceChat::Room::reconnect (const Target& target)
{
    inUse = target;
    close();

    if (inUse.url.empty())
        return;

    dropStaleInput();
    if (! open (inUse))
        retryAt = juce::Time::getMillisecondCounter() + retryMs;
}

bool VoiceChat::Room::open (const Target& target)
{
    chat.state = State::connecting;
    room = std::make_unique<VoiceRoom>();

    room->setOnAudioFrame (chat.peerIdentity, "voice", [this] (const RoomFrame& frame) { chat.receiveVoice (frame); });
    room->setOnAudioFrame (chat.peerIdentity, "music", [this] (const RoomFrame& frame) { chat.receiveMusic (frame); });

    if (! room->connect (target.url, target.token, target.name, cancel))
    {
        room.reset();
        chat.state = State::failed;
        return false;
    }

    chat.state = State::connected;
    return true;
}

void VoiceChat::Room::close()
{
    if (room != nullptr)
    {
        room->clearOnAudioFrame (chat.peerIdentity, "voice");
        room->clearOnAudioFrame (chat.peerIdentity, "music");
        room->disconnect();
        room.reset();
    }

    chat.peerPresent = false;
    chat.state = State::idle;
}

void VoiceChat::Room::dropStaleInput()
{
    // What queued up while no room was wanted is too old to send, and would
    // put the echo reference out of step with the microphone.
    chat.mic.discard (chat.mic.available());
    chat.played.discard (chat.played.available());
    playedConverter = {};
    micConverter = {};
}

void VoiceChat::Room::pump()
{
    const bool cancelEcho = chat.processing;
    if (canceller == nullptr || canceller->options().echoCancellation != cancelEcho)
    {
        EchoCanceller::Options options;
        options.echoCancellation = cancelEcho;
        canceller = std::make_unique<EchoCanceller> (options);
    }

    playedFrames.clear();
    micFrames.clear();
    drainToFrames (chat.played, playedConverter, chat.playedRate, [this] (Frame& f) { playedFrames.push_back (f); });
    drainToFrames (chat.mic, micConverter, chat.micRate, [this] (Frame& f) { micFrames.push_back (f); });

    // Reference and microphone go in turn, frame by frame, so the echo the
    // canceller looks for lies as far behind its reference as the device's
    // round trip, whatever each ring held at this turn.
    const bool send = room != nullptr && chat.sending;
    for (size_t i = 0; i < std::max (playedFrames.size(), micFrames.size()); ++i)
    {
        if (i < playedFrames.size())
            canceller->played (playedFrames[i].data());

        if (i < micFrames.size())
        {
            // The canceller estimates the echo's delay itself.
            canceller->captured (micFrames[i].data(), 0);
            if (send)
                room->captureFrame (micFrames[i].data());
        }
    }

    if (room != nullptr)
        chat.peerPresent = room->hasParticipant (chat.peerIdentity);
}
} // namespace yb
