/*
 * Splits each captured run across preallocated ring slots, working out every slot's timeline
 * position from the run's start. prepare must come first: it sizes the buffers that push fills
 * without allocating.
 */
#include "audio/BlockQueue.h"

namespace yb
{
void BlockQueue::prepare (int newNumSlots, int newNumChannels, int newMaxSamples)
{
    slots.resize ((size_t) newNumSlots);
    for (auto& slot : slots)
    {
        if (slot.audio.getNumChannels() != newNumChannels || slot.audio.getNumSamples() != newMaxSamples)
            slot.audio.setSize (newNumChannels, newMaxSamples);
        slot.numSamples = 0;
    }
    numChannels = newNumChannels;
    maxSamples = newMaxSamples;
    // AbstractFifo keeps one place free, so at most newNumSlots - 1 slots can wait at once.
    fifo.setTotalSize (newNumSlots);
    fifo.reset();
}

bool BlockQueue::push (const BlockInfo& info, const float* const* channels, int numSourceChannels,
                       int startSample, int numSamples)
{
    // At 120 bpm and 48000 Hz this is 1/24000, so 24000 samples advance ppq by 1.
    const double ppqPerSample = info.bpm / (sampleRate * 60.0);
    int written = 0;
    do
    {
        int start1, size1, start2, size2;
        fifo.prepareToWrite (1, start1, size1, start2, size2);
        if (size1 + size2 == 0)
        {
            // Counts once per cut-short run, however much is lost; slots already published stay
            // queued.
            ++dropped;
            return false;
        }

        auto& slot = slots[(size_t) (size1 > 0 ? start1 : start2)];
        slot.info = info;
        slot.info.samplePosition += written;
        slot.info.ppq += written * ppqPerSample;
        // With maxSamples 512, a run of 1200 fills slots of 512, 512 and 176, starting at +0, +512
        // and +1024.
        const int n = juce::jmin (numSamples - written, maxSamples);
        slot.numSamples = n;

        for (int c = 0; c < numChannels; ++c)
        {
            auto* destination = slot.audio.getWritePointer (c);
            if (c < numSourceChannels && channels != nullptr && channels[c] != nullptr)
                juce::FloatVectorOperations::copy (destination, channels[c] + startSample + written, n);
            else
                juce::FloatVectorOperations::clear (destination, n);
        }

        // Published only once filled, so the reader never sees a half-written slot.
        fifo.finishedWrite (1);
        written += n;
    } while (written < numSamples);
    return true;
}
} // namespace yb
