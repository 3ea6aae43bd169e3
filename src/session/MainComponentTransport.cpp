// Playback control: the play and stop buttons and the bar playback starts
// from. In a cloud session they play the stored beat here; in a live session
// they ask the producer's host, which plays the beat, when the producer
// allows it.

#include "session/MainComponent.h"

#include "protocol/ArtistRequests.h"

namespace
{
// A request the host ignores stops being shown as waiting this long after
// the beat's delay.
constexpr double hostAnswerMs = 6000.0;
} // namespace

double MainComponent::barStart (int bar) const
{
    // In doubles: a bar from the view times a numerator of 64 may not fit an int.
    const auto tempo = beat.tempo();
    return ((double) bar - 1.0) * tempo.numerator * 4.0 / tempo.denominator;
}

void MainComponent::transport (bool start)
{
    if (storedBeat != nullptr)
        playStoredBeat (start);
    else
        requestTransport (start);
}

void MainComponent::playStoredBeat (bool start)
{
    const auto fromBar = barStart (startBar);
    const auto position = resumeFlag ? engine.playheadPpq.load() : fromBar;

    stopStoredBeat();

    if (start)
    {
        auto cursor = storedBeat->find (position);

        // Stopped at the very end, there is nothing to resume: the start bar
        // plays instead of the button doing nothing.
        if (! cursor.has_value() && resumeFlag)
            cursor = storedBeat->find (fromBar);

        if (cursor.has_value())
            feed.start (*cursor);
    }

    resumeFlag = ! start;
}

void MainComponent::requestTransport (bool start)
{
    if (! live.transportAllowed || ! live.trackState.hostReady)
        return;

    if (! sendToProducer (yb::serializeTransportRequest (start, start && resumeFlag, barStart (startBar))))
        return;

    resumeFlag = ! start;
    const auto waitMs = (engine.queue.cushion() + 0.02) * 1000.0 + hostAnswerMs;
    pending = { true, start, juce::Time::getMillisecondCounter() + (juce::uint32) waitMs };
}

void MainComponent::requestStartBar (int bar)
{
    startBar = bar < 2 ? 1 : bar;
    resumeFlag = false;

    // While a take records against the playing beat, the new bar waits for
    // the next start.
    if (memory.beatPlaying && ! engine.recording)
    {
        transport (true);
        return;
    }

    // Stopped, the producer's host moves to the bar without playing.
    if (! memory.beatPlaying && storedBeat == nullptr && live.transportAllowed && live.trackState.hostReady)
        sendToProducer (yb::serializeTransportRequest (false, true, barStart (startBar)));
}
