#pragma once
// The voice room's side of the audio callback. The audio thread calls
// pushMic, pushPlayed, addVoice and addMusic; the room thread is the consumer
// of `mic` and `played` and, through the room's own callbacks, the producer
// of `voiceIn` and `musicIn`; the message thread reads the atomics.

#include <array>
#include <atomic>

#include "base/Realtime.h"
#include "voice/MonoFifo.h"
#include "voice/SmoothReader.h"

namespace yb
{
class VoiceChat
{
public:
    static constexpr int partSize = 4096;

    VoiceChat() = default;

    // Audio thread: the microphone at the device rate, for the room.
    void pushMic (const float* samples, int count, double rate) YB_NONBLOCKING;
    // Audio thread: the finished outputs, mixed to mono, as the echo
    // canceller's reference of what the headphones played.
    void pushPlayed (const float* const* outputs, int channels, int count, double rate) YB_NONBLOCKING;
    // Audio thread: the producer's voice added to every output channel × gain.
    void addVoice (float* const* outputs, int channels, int count, double rate, float gain) YB_NONBLOCKING;
    // Audio thread: music arriving through the room, added × gain.
    void addMusic (float* const* outputs, int channels, int count, double rate, float gain) YB_NONBLOCKING;

    std::atomic<float> micPeak { 0.0f }, voicePeak { 0.0f };  // peak-hold; read with exchange (0)
    std::atomic<double> micRate { 48000.0 }, playedRate { 48000.0 }, outputRate { 48000.0 };

    MonoFifo mic;      // microphone samples from the audio thread
    MonoFifo played;   // mono mix of the headphones, from the audio thread
    MonoFifo voiceIn;  // the producer's voice at the device rate, for the audio thread
    SmoothReader voiceReader;
    MonoFifo musicIn;  // the producer's music at the device rate
    SmoothReader musicReader;

private:
    // Pulls from one incoming ring in parts and mixes it in; returns the
    // largest magnitude that came out.
    static float addIncoming (MonoFifo& fifo, SmoothReader& reader, float* const* outputs, int channels,
                              int count, int target, int limit, float gain) YB_NONBLOCKING;

    std::array<float, partSize> playedMix {};  // audio thread's scratch for pushPlayed
};
} // namespace yb
