#pragma once
// Captured microphone blocks on their way from the audio thread to the
// message thread. Threads: push on the audio thread, drain on the message
// thread, prepare() only while no audio callback runs; the counts anywhere.

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/Realtime.h"

namespace yb
{
// Where in the producer's timeline a captured block belongs.
struct BlockInfo
{
    bool timed = false;          // false makes the piece builder cut the current piece
    int64_t samplePosition = 0;  // first sample's position in the producer's sample timeline
    double ppq = 0.0;            // musical position of the first sample
    double bpm = 120.0;
    int numerator = 4;
    int denominator = 4;
};

class BlockQueue
{
public:
    struct Slot
    {
        BlockInfo info;
        juce::AudioBuffer<float> audio;
        int numSamples = 0;
    };

    BlockQueue() = default;

    void prepare (int numSlots, int numChannels, int maxSamples);

    // Copies a run into as many slots as it needs (each at most maxSamples),
    // advancing samplePosition and ppq from slot to slot. A null or missing
    // source channel is captured as silence; a run of 0 samples publishes one
    // empty slot that only carries its info. When the ring is full the rest
    // of the run is lost, `dropped` counts it and false comes back.
    // Audio thread only.
    bool push (const BlockInfo& info, const float* const* channels, int numChannels,
               int startSample, int numSamples) YB_NONBLOCKING;

    // Hands every filled slot, oldest first, to
    // callback (const BlockInfo&, const float* const* channels, int numSamples),
    // then frees it. Message thread only.
    template <typename Callback>
    void drain (Callback&& callback)
    {
        int start1, size1, start2, size2;
        fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);
        for (int i = 0; i < size1; ++i)
            deliver (slots[(size_t) (start1 + i)], callback);
        for (int i = 0; i < size2; ++i)
            deliver (slots[(size_t) (start2 + i)], callback);
        fifo.finishedRead (size1 + size2);
    }

    // Any thread; numReady is a snapshot.
    int numReady() const { return fifo.getNumReady(); }
    int getMaxSamples() const { return maxSamples; }
    int getNumChannels() const { return numChannels; }

    // Advances ppq across split runs: written when the device starts (never
    // during a callback) / read by push on the audio thread.
    double sampleRate = 48000.0;
    std::atomic<int> dropped { 0 };  // counted on the audio thread / read anywhere

private:
    template <typename Callback>
    static void deliver (const Slot& slot, Callback& callback)
    {
        callback (slot.info, slot.audio.getArrayOfReadPointers(), slot.numSamples);
    }

    // Sized by prepare() alone. A slot's contents belong to the audio thread
    // until push publishes it, then to the message thread until drain frees it.
    std::vector<Slot> slots;
    juce::AbstractFifo fifo { 1 };  // single producer (audio thread), single consumer (message thread)
    int maxSamples = 0;
    int numChannels = 0;
};
} // namespace yb
