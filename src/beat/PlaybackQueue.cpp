#include "beat/PlaybackQueue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace yb
{
PlaybackQueue::PlaybackQueue()
    : segmentStore ((size_t) segmentCapacity)
{
    for (auto& channel : audioStore)
        channel.assign ((size_t) audioCapacity, 0.0f);
}

// Producer side -------------------------------------------------------------

bool PlaybackQueue::push (const Piece& piece, double arrivalMs)
{
    const auto n = piece.audio.getNumSamples();
    if (n == 0)
        return true;

    // A flush is pending and would discard this piece anyway. Refusing it
    // here also means the audio thread never flushes while a piece is half
    // written, which would leave audio in the ring without its segment.
    if (flushRequested.load())
        return true;

    if (audio.writable() < n || segments.writable() == 0)
    {
        ++overflows;
        return false;
    }

    segmentStore[(size_t) segments.writeIndex()] =
        Segment { piece.startSample, piece.ppq, piece.bpm, piece.sampleRate, piece.numerator, piece.denominator, n, false };
    segments.publish (1);
    writeAudio (piece, n);

    lastPieceSamples = n;
    pieceSampleRate = piece.sampleRate;
    noteLateness (piece, n, arrivalMs);
    return true;
}

void PlaybackQueue::writeAudio (const Piece& piece, int numSamples)
{
    const auto channels = piece.audio.getNumChannels();
    const auto silent = channels == 0 || piece.audio.hasBeenCleared();
    const auto start = audio.writeIndex();
    const auto firstPart = std::min (numSamples, audioCapacity - start);

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* dest = audioStore[(size_t) ch].data();

        if (silent)
        {
            std::fill_n (dest + start, firstPart, 0.0f);
            std::fill_n (dest, numSamples - firstPart, 0.0f);
            continue;
        }

        // A mono piece is heard on both sides.
        const auto* source = piece.audio.getReadPointer (std::min (ch, channels - 1));
        std::copy_n (source, firstPart, dest + start);
        std::copy_n (source + firstPart, numSamples - firstPart, dest);
    }

    audio.publish (numSamples);
}

void PlaybackQueue::noteLateness (const Piece& piece, int numSamples, double arrivalMs)
{
    const auto offsetMs = arrivalMs - (double) piece.startSample * 1000.0 / piece.sampleRate;

    // A new reference on the first piece, after a flush or stop marker, and
    // whenever the stream jumps: an old late piece must not count after a jump.
    double reference = minOffsetMs;
    if (! (haveReference && piece.startSample == referenceNext))
    {
        haveReference = true;
        reference = offsetMs;
    }

    referenceNext = piece.startSample + numSamples;
    minOffsetMs = std::min (offsetMs, reference);

    const auto lateness = (offsetMs - minOffsetMs) / 1000.0 * 1.25;
    const auto target = lateness <= smallestCushion.load() ? 0
                      : lateness <= margins[1]             ? 1
                      : lateness <= margins[2]             ? 2
                      : lateness <= margins[3]             ? 3
                                                           : 4;
    raiseLevel (target);
}

void PlaybackQueue::pushEndMarker()
{
    ended = true;
    haveReference = false;

    if (segments.writable() > 0 && ! flushRequested.load())
    {
        Segment marker;
        marker.marker = true;
        segmentStore[(size_t) segments.writeIndex()] = marker;
        segments.publish (1);
    }
}

void PlaybackQueue::requestFlush()
{
    haveReference = false;
    flushRequested = true;
}

// Either side ---------------------------------------------------------------

void PlaybackQueue::raiseLevel (int target)
{
    auto now = level.load();
    while (now < target && ! level.compare_exchange_weak (now, target))
    {
    }
}

double PlaybackQueue::cushion() const
{
    const auto l = level.load();
    return l > 0 ? margins[(size_t) std::min (l, 4)] : smallestCushion.load();
}

bool PlaybackQueue::aboutToResume() const
{
    // classified before continues: classify() stores continues first, so a
    // judgement seen here comes with its verdict.
    const auto isPlaying = playing.load();
    const auto isWaiting = waiting.load();
    const auto judged = classified.load();
    return yb::aboutToResume (isPlaying, isWaiting, judged, continues.load(), ended.load());
}

bool PlaybackQueue::reachedThreshold() const
{
    // After a dry-out, classify() may have looked before the producer queued
    // anything and the cushion may fill before the next look. Resuming then
    // would play on from a segment nobody judged: no cut-out counted, no
    // level raised, no replay. So the resume waits for the judgement.
    if (waiting.load() && ! classified.load())
        return false;

    // In doubles, so that a piece with an impossible rate cannot overflow it.
    const auto threshold = (double) lastPieceSamples.load() + std::trunc (cushion() * pieceSampleRate.load());
    return (double) audio.readable() >= threshold || endQueued();
}

bool PlaybackQueue::endQueued() const
{
    // Once the beat has ended nothing more will come to fill the cushion, so
    // what is queued before the stop marker may play out. A marker in front of
    // all the audio belongs to an end that has already been played.
    bool audioBefore = false;

    for (int i = 0, queued = segments.readable(); i < queued; ++i)
    {
        const auto& segment = segmentStore[(size_t) segments.peekIndex (i)];
        if (segment.marker && audioBefore)
            return true;
        audioBefore = audioBefore || ! segment.marker;
    }

    return false;
}

// Audio thread --------------------------------------------------------------

void PlaybackQueue::classify()
{
    if (! waiting.load() || classified.load() || segments.readable() == 0)
        return;

    const auto& next = segmentStore[(size_t) segments.readIndex()];
    const auto cutOut = ! next.marker && next.start == expectedNext;
    continues = cutOut;
    classified = true;

    if (! cutOut)
        return;

    if (levelAtDry >= 4)
        ++cutOutsAtMost;

    raiseLevel (std::min (levelAtDry, 3) + 1);
    lastCutOutPpq = expectedPpq;
    ++cutOuts;
}

std::optional<PlaybackQueue::Segment> PlaybackQueue::startingSegment()
{
    if (playing.load() || remaining > 0)
        return std::nullopt;

    classify();

    if (! reachedThreshold())
        return std::nullopt;

    for (int i = 0, queued = segments.readable(); i < queued; ++i)
    {
        const auto& segment = segmentStore[(size_t) segments.peekIndex (i)];
        if (! segment.marker)
            return segment;
    }

    return std::nullopt;
}

void PlaybackQueue::pull (float* const* outputs, int numChannels, int numSamples, bool add, OnRun onRun)
{
    if (flushRequested.load())
    {
        flushNow();
        return;
    }

    if (! playing.load())
    {
        classify();

        if (! reachedThreshold())
            return;

        playing = true;
        waiting = false;
    }

    const auto ready = audio.readable();
    const auto wanted = std::min (ready, numSamples);
    int done = 0;

    while (done < wanted)
    {
        if (remaining == 0)
        {
            // Audio is published after its segment, so a segment is there
            // whenever audio is; markers carry none and are passed over.
            if (segments.readable() == 0)
                break;

            current = segmentStore[(size_t) segments.readIndex()];
            segments.consume (1);
            offset = 0;
            remaining = current.numSamples;
            continue;
        }

        const auto count = std::min (remaining, wanted - done);
        readAudio (outputs, numChannels, done, count, add);

        Run run;
        run.offset = done;
        run.count = count;
        run.position = current.start + offset;
        run.segment = current;
        onRun (run);

        offset += count;
        remaining -= count;
        done += count;
    }

    if (done < numSamples)
        runDry();
}

void PlaybackQueue::readAudio (float* const* outputs, int numChannels, int blockOffset, int count, bool add)
{
    const auto start = audio.readIndex();
    const auto firstPart = std::min (count, audioCapacity - start);

    for (int ch = 0; ch < std::min (numChannels, 2); ++ch)
    {
        auto* dest = outputs[ch];
        if (dest == nullptr)
            continue;

        dest += blockOffset;
        const auto* source = audioStore[(size_t) ch].data();

        if (add)
        {
            for (int i = 0; i < firstPart; ++i)
                dest[i] += source[start + i];
            for (int i = firstPart; i < count; ++i)
                dest[i] += source[i - firstPart];
        }
        else
        {
            std::memcpy (dest, source + start, sizeof (float) * (size_t) firstPart);
            std::memcpy (dest + firstPart, source, sizeof (float) * (size_t) (count - firstPart));
        }
    }

    audio.consume (count);
}

void PlaybackQueue::flushNow()
{
    segments.consumeAll();
    audio.consumeAll();
    waiting = false;
    playing = false;
    offset = 0;
    remaining = 0;
    flushRequested = false;
}

void PlaybackQueue::runDry()
{
    playing = false;
    waiting = true;
    replayDecided = false;
    continues = false;
    classified = false;
    expectedNext = current.start + offset;
    expectedPpq = current.ppq + offset * current.bpm / (current.sampleRate * 60.0);
    levelAtDry = level.load();
    ++underruns;
}
} // namespace yb
