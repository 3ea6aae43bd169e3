#pragma once
// The voice room's side of the audio callback. Threads: the audio thread
// calls pushMic, pushPlayed, addVoice and addMusic; the voice room's thread
// is the one consumer of `mic` and `played`; the room library's callback for
// the producer's voice track is the one producer of `voiceIn`, and the one
// for the music track of `musicIn`; the message thread reads the atomics and
// resets the peaks. (No room is connected in this build: nothing drains
// `mic` and `played`, whose writes past a full ring are dropped, and nothing
// feeds `voiceIn` and `musicIn`.)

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

private:
    // Pulls from one incoming ring in parts and mixes it in; returns the
    // largest magnitude that came out.
    static float addIncoming (MonoFifo& fifo, SmoothReader& reader, float* const* outputs, int channels,
                              int count, int target, int limit, float gain) YB_NONBLOCKING;

    std::array<float, partSize> playedMix {};  // audio thread only: pushPlayed's scratch
};
} // namespace yb
