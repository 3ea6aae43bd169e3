#pragma once
// Talking with the producer through a voice room. Threads: the message
// thread calls join and leave, sets `sending` and reads the atomics; the
// audio thread calls pushMic, pushPlayed, addVoice and addMusic; the
// "Yarrowby voice" thread (Room) connects, is the one consumer of `mic` and
// `played`, converts, cancels the echo and sends; the room library's
// receiving thread calls receiveVoice (the one producer of `voiceIn`) and
// receiveMusic (of `musicIn`). While no room is wanted the voice thread
// leaves `mic` and `played` alone: the audio thread's writes past a full
// ring are dropped, and what is left there is thrown away when a room is
// wanted again.

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/Realtime.h"
#include "voice/MonoFifo.h"
#include "voice/SmoothReader.h"
#include "voice/StreamResampler.h"
#include "voice/VoiceRoom.h"

namespace yb
{
class VoiceChat
{
public:
    static constexpr int partSize = 4096;
    // Received music louder than this counts as heard.
    static constexpr float musicHeardLevel = 0.0003f;

    enum class State
    {
        idle,
        connecting,
        connected,
        failed, // retried every 5 s while the same room is wanted
    };

    // Starts the voice thread; the room's tracks of `peer` are the ones played.
    explicit VoiceChat (std::string peer = "producer");
    // Stops the voice thread, which leaves the room first.
    ~VoiceChat();

    VoiceChat (const VoiceChat&) = delete;
    VoiceChat& operator= (const VoiceChat&) = delete;

    // Message thread: wants the room the invitation names, joined under the
    // artist's name; the voice thread connects. An empty url wants none.
    void join (const juce::String& url, const juce::String& token, const juce::String& name);
    // Message thread: wants no room, so the voice thread leaves it.
    void leave();

    // The room library's receiving thread: one frame of the peer's "voice" /
    // "music" track, mixed to mono and converted to `outputRate`.
    void receiveVoice (const RoomFrame& frame);
    void receiveMusic (const RoomFrame& frame);

    // Audio thread: the microphone at the device rate, for the room.
    void pushMic (const float* samples, int count, double rate) YB_NONBLOCKING;
    // Audio thread: the finished outputs, mixed to mono, as the echo
    // canceller's reference of what the headphones played.
    void pushPlayed (const float* const* outputs, int channels, int count, double rate) YB_NONBLOCKING;
    // Audio thread: the producer's voice added to every output channel × gain.
    void addVoice (float* const* outputs, int channels, int count, double rate, float gain) YB_NONBLOCKING;
    // Audio thread: music arriving through the room, added × gain.
    void addMusic (float* const* outputs, int channels, int count, double rate, float gain) YB_NONBLOCKING;

    // Set on the message thread (the view update and the start of a take) /
    // read on the voice thread: the microphone goes to the room.
    std::atomic<bool> sending { false };
    const std::string peerIdentity;
    // Written on the voice thread / read on the message thread.
    std::atomic<State> state { State::idle };
    std::atomic<bool> peerPresent { false };
    // Set on the message thread / read on the voice thread: the echo
    // canceller runs echo cancellation (it is made again when this changes).
    std::atomic<bool> processing { true };

    // Peak-hold levels: raised on the audio thread with a compare-and-swap /
    // read and reset on the message thread (exchange or store of 0).
    std::atomic<float> micPeak { 0.0f }, voicePeak { 0.0f };
    // Written on the audio thread (the device rate of the last block) / read
    // by the room's thread and callbacks for their rate conversion.
    std::atomic<double> micRate { 48000.0 }, playedRate { 48000.0 }, outputRate { 48000.0 };

    // The microphone at the device rate: written on the audio thread (pushMic) / read on the room thread.
    MonoFifo mic;
    // Mono mix of the headphones: written on the audio thread (pushPlayed) / read on the room thread.
    MonoFifo played;
    // The producer's voice at the device rate: written by the room's voice
    // callback / read on the audio thread (addVoice, through voiceReader).
    MonoFifo voiceIn;
    SmoothReader voiceReader;  // audio thread only
    // The producer's music at the device rate: written by the room's music
    // callback / read on the audio thread (addMusic, through musicReader).
    MonoFifo musicIn;
    SmoothReader musicReader;  // audio thread only
    // Written on the room library's receiving thread / read on the message
    // thread: the millisecond counter when audible music last arrived.
    std::atomic<juce::uint32> musicHeardMs { 0 };

private:
    class Room;

    // Receiving thread only: one converter per track and a mono scratch.
    struct Incoming
    {
        Incoming();
        StreamResampler converter;
        std::vector<float> mono;
    };
    // Returns the frame's largest magnitude.
    static float receive (const RoomFrame& frame, Incoming& incoming, MonoFifo& fifo, double toRate);

    // Pulls from one incoming ring in parts and mixes it in; returns the
    // largest magnitude that came out.
    static float addIncoming (MonoFifo& fifo, SmoothReader& reader, float* const* outputs, int channels,
                              int count, int target, int limit, float gain) YB_NONBLOCKING;

    std::array<float, partSize> playedMix {};  // audio thread only: pushPlayed's scratch
    Incoming voiceIncoming, musicIncoming;

    // Last, so that the voice thread stops before anything it uses goes.
    std::unique_ptr<Room> room;
};
} // namespace yb
