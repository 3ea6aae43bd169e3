#include "beat/BeatHistory.h"

#include <algorithm>
#include <cmath>

namespace yb
{
void BeatHistory::prepare (double sampleRate)
{
    const auto size = (size_t) std::max (0, (int) (seconds * sampleRate));

    for (auto& channel : audio)
        if (channel.size() != size)
            channel.assign (size, 0.0f);

    writeIndex = 0;
    filled = 0;
    endPosition = 0;
    replayPosition = 0;
    replaying = false;
}

void BeatHistory::add (const float* const* channels, int numChannels, int startIndex, int count,
                       int64_t position, const PlaybackQueue::Segment& runSegment)
{
    const auto len = length();
    if (len == 0 || numChannels <= 0)
        return;

    // The played stream jumped: what came before is not the bar before.
    if (filled > 0 && position != endPosition)
        filled = 0;

    const float* sources[2] = { channels[0], channels[std::min (numChannels, 2) - 1] };

    for (int done = 0; done < count;)
    {
        const auto part = std::min (count - done, len - writeIndex);

        for (size_t ch = 0; ch < 2; ++ch)
        {
            auto* dest = audio[ch].data() + writeIndex;
            if (sources[ch] != nullptr)
                std::copy_n (sources[ch] + startIndex + done, part, dest);
            else
                std::fill_n (dest, part, 0.0f);
        }

        writeIndex = (writeIndex + part) % len;
        done += part;
    }

    filled = std::min (len, filled + count);
    endPosition = position + count;
    segment = runSegment;
}

void BeatHistory::startReplay()
{
    const auto ppqPerSample = segment.bpm / (60.0 * segment.sampleRate);
    const auto endPpq = (double) (endPosition - segment.start) * ppqPerSample + segment.ppq;
    const auto barLength = segment.numerator * 4.0 / segment.denominator;

    // The bar before the one holding the stop point; when the sound stopped
    // right on a bar line, the whole bar before it.
    const auto replayStartPpq = std::floor ((endPpq - barLength) / barLength + 1e-6) * barLength;
    const auto back = (endPpq - replayStartPpq) / ppqPerSample;

    // A tempo or time signature that cannot be real (from a broken piece)
    // gives no replay rather than a position nowhere near the history.
    if (! (std::isfinite (back) && back >= 0.0))
    {
        replaying = false;
        return;
    }

    // No further back than the history reaches.
    replayPosition = endPosition - (int64_t) std::llround (std::min (back, (double) filled));
    replaying = replayPosition < endPosition;
}

int BeatHistory::play (float* const* outputs, int numChannels, int numSamples, PlaybackQueue::OnRun onRun)
{
    if (! replaying.load())
        return 0;

    const auto len = (int64_t) length();
    const auto n = (int) std::min (endPosition - replayPosition, (int64_t) numSamples);
    const auto first = (int) (((replayPosition + writeIndex - endPosition) % len + len) % len);

    // The left side goes to the first output, the right side to all others.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* dest = outputs[ch];
        if (dest == nullptr)
            continue;

        const auto* source = audio[ch == 0 ? 0 : 1].data();
        const auto firstPart = std::min (n, (int) len - first);
        std::copy_n (source + first, firstPart, dest);
        std::copy_n (source, n - firstPart, dest + firstPart);
    }

    PlaybackQueue::Run run;
    run.offset = 0;
    run.count = n;
    run.position = replayPosition;
    run.segment = segment;
    run.replayed = true;
    onRun (run);

    replayPosition += n;
    replaying = replayPosition < endPosition;
    return n;
}
} // namespace yb
