#include "audio/Engine.h"

#include "audio/ForEachBeat.h"

#include <cmath>
#include <limits>

namespace
{
// A count-in beat longer than this (a beat at under 1 bpm) is taken as broken timing.
constexpr int longestCountInBeat = 1 << 24;

int countInBeatLength (const yb::PlaybackQueue::Segment& segment) YB_NONBLOCKING
{
    const double samples = std::round (4.0 / segment.denominator * 60.0 / segment.bpm * segment.sampleRate);
    if (! (samples >= 2.0) || samples > longestCountInBeat)
        return 1;
    return (int) samples;
}

bool isUnity (float gain) YB_NONBLOCKING
{
    return std::abs (gain - 1.0f) <= std::numeric_limits<float>::epsilon();
}
} // namespace

Engine::Engine()
{
    blocks.prepare (blockSlots, 1, blockMaxSamples);
}

Engine::~Engine() = default;

void Engine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // A test half recorded on the device as it was says nothing about it now.
    abandonTest();
    const double rate = device->getCurrentSampleRate();
    sampleRate = rate;
    blocks.sampleRate = rate;
    history.prepare (rate);
}

void Engine::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                               int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&)
{
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c], numSamples);

    if (testRunning)
    {
        // The stop is taken up here, between blocks, so the message thread
        // never takes the test away in the middle of one.
        if (! testStop.exchange (false))
        {
            runTest (inputs, numInputs, outputs, numOutputs, numSamples);
            return;
        }
        testRunning = false;
    }

    blockInput = numInputs > 0 ? inputs[0] : nullptr;
    if (blockInput != nullptr)
        measureInput (blockInput, numSamples);

    capture = recording && blockInput != nullptr;
    blockLatency = latencySamples;
    clicks.beginBlock();

    startCountInIfDue();
    const int offset = runCountIn (numSamples);
    if (offset < numSamples)
        playBeat (outputs, numOutputs, offset, numSamples - offset);

    const float level = volume;
    const float beatGain = muteAll || beatOff ? 0.0f : level;
    if (! isUnity (beatGain))
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::multiply (outputs[c], beatGain, numSamples);

    const double rate = sampleRate;
    if (! muteAll)
    {
        playListen (outputs, numOutputs, numSamples);
        clicks.render (outputs, numOutputs, numSamples, metronomeLevel * level, rate);
        if (voice != nullptr)
        {
            voice->addVoice (outputs, numOutputs, numSamples, rate, level);
            voice->addMusic (outputs, numOutputs, numSamples, rate, beatOff ? 0.0f : level);
        }
    }

    if (voice != nullptr)
        voice->pushPlayed (outputs, numOutputs, numSamples, rate);
}

void Engine::measureInput (const float* input, int numSamples)
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (input, numSamples);
    const auto peak = juce::jmax (-range.getStart(), range.getEnd());

    // The message thread resets the peak with an exchange at any moment. A
    // plain load and store could write back the peak it has just taken, and
    // the meter would show an old peak once more; the swap only ever raises.
    auto held = inputPeak.load();
    while (peak > held && ! inputPeak.compare_exchange_weak (held, peak))
    {
    }
    if (voice != nullptr)
        voice->pushMic (input, numSamples, sampleRate);
}

void Engine::startCountInIfDue()
{
    if (countInRemaining != 0 || ! countIn || ! recording || queue.playing || history.replaying)
        return;

    const auto segment = queue.startingSegment();
    if (! segment.has_value())
        return;

    // A start that carries on where the last run ended (a resume after a
    // cut-out, or the producer stopping and starting at the same spot) plays
    // on without a count-in.
    if (lastPpq >= 0.0 && std::abs (lastPpq - segment->ppq) < 0.01)
        return;

    countInBeatSamples = countInBeatLength (*segment);
    countInRemaining = countInBeatSamples * juce::jmax (1, segment->numerator);
    countInCounter = 0;
    countInPpq = segment->ppq;
}

int Engine::runCountIn (int numSamples)
{
    if (countInRemaining <= 0)
        return 0;

    int i = 0;
    for (; i < numSamples && countInRemaining > 0; ++i)
    {
        if (countInCounter % countInBeatSamples == 0)
            clicks.schedule (i, countInCounter == 0);
        ++countInCounter;
        --countInRemaining;
    }
    countingIn = countInRemaining > 0;
    if (countInRemaining > 0)
        return numSamples;

    // The bar of clicks leads up to the segment's start. When it ends right
    // at the end of a block, the beat only starts in the next block, which
    // must take it for the continuation it is rather than count in again.
    lastPpq = countInPpq;
    return i;
}

void Engine::playBeat (float* const* outputs, int numOutputs, int offset, int numSamples)
{
    float* beatOutputs[yb::maxBeatChannels] = {};
    const int numBeatOutputs = juce::jmin (numOutputs, yb::maxBeatChannels);
    for (int c = 0; c < numBeatOutputs; ++c)
        beatOutputs[c] = outputs[c] + offset;

    beatOffset = offset;
    auto handler = [this] (const yb::PlaybackQueue::Run& run) YB_NONBLOCKING { onBeatRun (run); };
    yb::playBeat (queue, history, beatOutputs, numBeatOutputs, numSamples, handler);
}

void Engine::onBeatRun (const yb::PlaybackQueue::Run& run)
{
    const int offset = beatOffset + run.offset;
    const int count = run.count;
    const int64_t samplePosition = run.position;
    const auto& segment = run.segment;
    const double ppqPerSample = segment.bpm / (segment.sampleRate * 60.0);
    const double ppqStart = segment.ppq + (double) (samplePosition - segment.start) * ppqPerSample;
    const double ppqEnd = ppqStart + count * ppqPerSample;
    lastPpq = ppqEnd;
    playheadPpq = ppqEnd;

    if (metronome)
        scheduleClicks (ppqStart, ppqEnd, ppqPerSample, segment.numerator, segment.denominator, offset, count);

    if (run.replayed || ! capture)
        return;

    // What the microphone hears now was played by the artist against the beat
    // they heard one round trip ago, so it is filed that much earlier.
    yb::BlockInfo info;
    info.timed = true;
    info.samplePosition = samplePosition - blockLatency;
    info.ppq = segment.ppq + (double) (info.samplePosition - segment.start) * ppqPerSample;
    info.bpm = segment.bpm;
    info.numerator = segment.numerator;
    info.denominator = segment.denominator;
    if (micMuted)
        blocks.push (info, nullptr, 0, offset, count);
    else
        blocks.push (info, &blockInput, 1, offset, count);
}

void Engine::scheduleClicks (double ppqStart, double ppqEnd, double ppqPerSample, int numerator, int denominator,
                             int offset, int count)
{
    if (clicks.isFull())
        return;
    yb::forEachBeat (ppqStart, ppqEnd, numerator, denominator, [&] (double boundary, bool accent) YB_NONBLOCKING {
        const auto at = juce::jlimit (0L, (long) count - 1, std::lround ((boundary - ppqStart) / ppqPerSample));
        clicks.schedule (offset + (int) at, accent);
        return ! clicks.isFull();
    });
}

void Engine::playListen (float* const* outputs, int numOutputs, int numSamples)
{
    const juce::SpinLock::ScopedTryLockType lock (listenLock);
    if (! lock.isLocked() || listen == nullptr || listenPpq < 0.0)
        return;

    auto& take = *listen;
    const int n = juce::jmin (take.audio.getNumSamples() - take.position, numSamples);
    if (n <= 0 || take.stretches.empty() || take.audio.getNumChannels() == 0)
    {
        listenPpq = -1.0;
        return;
    }

    const float gain = volume;
    const float* source = take.audio.getReadPointer (0, take.position);
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::addWithMultiply (outputs[c], source, gain, n);

    const auto* stretch = &take.stretches.front();
    for (const auto& s : take.stretches)
        if (s.startSample <= take.position)
            stretch = &s;

    const double ppqStart = (take.position - stretch->startSample) * stretch->ppqPerSample + stretch->ppq;
    const double ppqEnd = ppqStart + n * stretch->ppqPerSample;
    if (metronome && take.timed)
        scheduleClicks (ppqStart, ppqEnd, stretch->ppqPerSample, stretch->numerator, stretch->denominator, 0, n);

    take.position += n;
    listenPpq = ppqEnd;
}

void Engine::setListen (std::unique_ptr<Listen> take)
{
    const double startPpq = take != nullptr && ! take->stretches.empty() ? take->stretches.front().ppq : -1.0;
    {
        const juce::SpinLock::ScopedLockType lock (listenLock);
        std::swap (listen, take);
        listenPpq = startPpq;
    }
    // `take` now holds the old one, freed here outside the lock.
}

void Engine::audioDeviceStopped()
{
    abandonTest();
}

void Engine::abandonTest()
{
    // No callback runs now, so nothing else is writing the test members.
    testRunning = false;
    testDone = false;
    testStop = false;
}

bool Engine::startTest (bool claps)
{
    // Until the audio thread clears testRunning it may be inside runTest,
    // writing the buffer that this would resize.
    if (testRunning)
        return false;

    testDone = false;
    testStop = false;
    testClaps = claps;
    testClicks = claps ? 8 : 6;
    testPeriod = (int) ((claps ? 0.75 : 0.5) * sampleRate);
    testBuffer.setSize (1, testPeriod * (testClicks + 1));
    testBuffer.clear();
    testPosition = 0;
    testRunning = true;
    return true;
}

void Engine::stopTest()
{
    testStop = true;
}

void Engine::runTest (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                      int numSamples)
{
    const double rate = sampleRate;
    const int toneLength = (int) (0.002 * rate);
    const int length = testBuffer.getNumSamples();
    const int position = testPosition;
    const float* input = numInputs > 0 ? inputs[0] : nullptr;
    float* recorded = testBuffer.getWritePointer (0);

    for (int i = 0; i < numSamples && position + i < length; ++i)
    {
        const int p = position + i;
        const int r = p % testPeriod;
        const float s = r < toneLength && p < testPeriod * testClicks
                            ? 0.7f * std::sin (12566.371f * (float) r / (float) rate)
                            : 0.0f;
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                outputs[c][i] = s;
        if (input != nullptr)
            recorded[p] = input[i];
    }

    testPosition = position + numSamples;
    if (position + numSamples >= length)
    {
        testDone = true;
        testRunning = false;
    }
}
