/*
 * Carries audio between the device and the room through four rings. On the way out, pushMic and
 * pushPlayed fill `mic` and `played` and publish their rates for the voice thread. On the way in,
 * receive mixes each frame to mono, converts it and queues it, and addIncoming later pulls it
 * through a SmoothReader into the outputs. addVoice and addMusic also publish `outputRate`, which
 * the receiving side converts to.
 */
#include "voice/VoiceChat.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include "voice/RoomFrames.h"
#include "voice/VoiceChatRoom.h"

namespace yb
{
namespace
{
float peakOf (const float* samples, int count) YB_NONBLOCKING
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (samples, count);
    // The minimum is negated so that a negative swing counts too: samples from -0.8 to 0.5 give
    // 0.8.
    return juce::jmax (-range.getStart(), range.getEnd());
}

void raisePeak (std::atomic<float>& peak, float value) YB_NONBLOCKING
{
    auto current = peak.load();
    // A failed exchange reloads `current`, so the loop ends once another value at least as high is
    // stored, and a reset in between is seen.
    while (value > current && ! peak.compare_exchange_weak (current, value))
    {
    }
}
} // namespace

VoiceChat::Incoming::Incoming() : mono ((size_t) maxFrameSamples) {}

// Room's constructor starts its thread, which uses this object; `room` is the last member, so the
// others are built by then.
VoiceChat::VoiceChat (std::string peer) : peerIdentity (std::move (peer)), room (std::make_unique<Room> (*this)) {}

VoiceChat::~VoiceChat() = default;

void VoiceChat::join (const juce::String& url, const juce::String& token, const juce::String& name)
{
    room->want ({ url.toStdString(), token.toStdString(), name.toStdString() });
}

void VoiceChat::leave()
{
    // An empty url means no room; want() also cancels a connect still under way.
    room->want ({});
}

float VoiceChat::receive (const RoomFrame& frame, Incoming& incoming, MonoFifo& fifo, double toRate)
{
    const float peak = mixToMono (frame, incoming.mono.data());
    incoming.converter.push (incoming.mono.data(), juce::jmin (frame.samplesPerChannel, maxFrameSamples));
    incoming.converter.take (frame.sampleRate, toRate, receivedBlockSize,
                             [&fifo] (const float* block, int n) { fifo.write (block, n); });
    return peak;
}

void VoiceChat::receiveVoice (const RoomFrame& frame)
{
    receive (frame, voiceIncoming, voiceIn, outputRate);
}

void VoiceChat::receiveMusic (const RoomFrame& frame)
{
    if (receive (frame, musicIncoming, musicIn, outputRate) > musicHeardLevel)
        musicHeardMs = juce::Time::getMillisecondCounter();
}

void VoiceChat::pushMic (const float* samples, int count, double rate)
{
    // Stored ahead of the early return, so even an empty block updates the rate.
    micRate = rate;
    if (count <= 0)
        return;
    raisePeak (micPeak, peakOf (samples, count));
    mic.write (samples, count);
}

void VoiceChat::pushPlayed (const float* const* outputs, int channels, int count, double rate)
{
    playedRate = rate;
    for (int done = 0; done < count; done += partSize)
    {
        const int n = juce::jmin (partSize, count - done);
        auto* mix = playedMix.data();
        juce::FloatVectorOperations::clear (mix, n);
        for (int c = 0; c < channels; ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::add (mix, outputs[c] + done, n);
        // Divides by the full channel count, null outputs included: one live channel of two comes
        // out at half level.
        if (channels > 1)
            juce::FloatVectorOperations::multiply (mix, 1.0f / (float) channels, n);
        played.write (mix, n);
    }
}

float VoiceChat::addIncoming (MonoFifo& fifo, SmoothReader& reader, float* const* outputs, int channels,
                              int count, int target, int limit, float gain)
{
    float peak = 0.0f;
    for (int done = 0; done < count; done += partSize)
    {
        const int n = juce::jmin (partSize, count - done);
        auto* part = reader.scratch.data();
        const int got = reader.pull (fifo, part, n, target, limit);
        if (got == 0)
            continue;
        // Measured before the gain, so the level shown does not follow the volume.
        peak = juce::jmax (peak, peakOf (part, got));
        for (int c = 0; c < channels; ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::addWithMultiply (outputs[c] + done, part, gain, got);
    }
    return peak;
}

void VoiceChat::addVoice (float* const* outputs, int channels, int count, double rate, float gain)
{
    outputRate = rate;
    // At 48000 Hz playing starts with 1920 samples queued, and more than 12000 are cut back to
    // 1920.
    const float peak = addIncoming (voiceIn, voiceReader, outputs, channels, count,
                                    (int) (0.04 * rate), (int) (0.25 * rate), gain);
    raisePeak (voicePeak, peak);
}

void VoiceChat::addMusic (float* const* outputs, int channels, int count, double rate, float gain)
{
    outputRate = rate;
    addIncoming (musicIn, musicReader, outputs, channels, count, (int) (0.06 * rate), (int) (0.3 * rate), gain);
}
} // namespace yb
