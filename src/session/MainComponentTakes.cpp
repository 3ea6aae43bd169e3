// Recording takes through the recorder: the record button and the producer's
// record command, the take number kept in the settings, the messages for the
// producer, and the producer's track levels beside the takes.

#include "session/MainComponent.h"

namespace
{
// Two track states this close (quarter notes), in order, paint the whole
// stretch between them.
constexpr double activityJoin = 2.0;
// The producer's track levels are kept this far (quarter notes) either side
// of the newest position, 256 bars of 4/4: a whole song on screen, and a
// bound on what a long session or a producer jumping about can pile up.
constexpr int64_t activityReach = 1024 * yb::WaveformTimeline::slotsPerQuarterNote;
} // namespace

void MainComponent::installTakeCallbacks()
{
    takes.writer().onSaveFailed = [this] { takeNotice = yb::TakeWriter::notSavedNotice; };
    takes.outbox().onLoss = [this] { takeNotice = yb::TakeOutbox::lossNotice; };
    takes.toProducer = [this] (juce::MemoryBlock message, int take, juce::int64 key)
    {
        toProducerLater (std::move (message), take, key);
    };
    // The lanes learn the take's file names before song filing may move them.
    takes.onFinished = [this]
    {
        finishBoothTake();
        lanes.takeFinished();
        songs.settle();
    };
    songs.onNotice = [this] (const juce::String& notice) { takeNotice = notice; };
    takes.onCopyFailed = [this] { takeNotice = yb::TakeOutbox::lossNotice; };
    boothUploads.onRefused = [this] (const juce::File&) { takeNotice = yb::BoothOutbox::refusedNotice; };
}

void MainComponent::toggleRecording()
{
    if (engine.recording)
        stopTake();
    else
        startTake();
}

void MainComponent::startTake()
{
    // A start while the last take is being finished is ignored: ask again.
    if (takes.finishing())
        return;

    // Saved before the first sample, so a crash mid-take never reuses the number.
    const auto number = settings.getIntValue (yb::settingsKeys::lastTake, 0) + 1;
    settings.setValue (yb::settingsKeys::lastTake, number);
    settings.saveIfNeeded();

    takeNotice = {};
    lanes.stop();
    songs.fileTakes();
    // Not a sample of the take goes to the voice room: the view update
    // keeps the microphone shut from here until the take is delivered.
    if (takes.start (number))
        voice.sending = false;
    startBoothTake();
}

void MainComponent::stopTake()
{
    takes.stop();
}

void MainComponent::toProducerLater (juce::MemoryBlock message, int take, juce::int64 key)
{
    // A cloud session's takes go to the producer over HTTP once they are
    // finished, never through the relay's outbox. Only a pack session's take
    // keeps its messages (it started with the artist's name); an audio
    // session's goes as FLAC parts. Leaving mid-take changes neither.
    if (boothTake)
    {
        if (! boothMessages.empty())
            boothMessages.push_back (std::move (message));
        return;
    }

    // A refused piece is counted lost, and the outbox's loss callback tells the artist.
    takes.outbox().add (std::move (message), take, key);
}

void MainComponent::sendOutbox()
{
    yb::TakeOutbox::Tick now;
    now.liveSession = live.live();
    now.producerHere = producerHere;
    now.recording = engine.recording;
    now.beat = yb::TakeOutbox::Beat::of (engine.queue, engine.sampleRate);
    now.pendingSends = relay.socket.pendingSends();

    takes.outbox().tick (now, [this] (const juce::MemoryBlock& message)
    {
        return relay.socket.isOpen() && relay.socket.sendBinary (message);
    });
}

void MainComponent::recordActivity()
{
    const auto& state = live.trackState;

    if (! state.hostPlaying)
    {
        live.activityPpq = -1.0;
        return;
    }

    const auto p = state.hostPpq;
    // A position no song reaches is painted nowhere, and what follows it
    // starts afresh.
    if (! yb::WaveformTimeline::holds (p))
    {
        live.activityPpq = -1.0;
        return;
    }

    const auto last = live.activityPpq;
    // A small step forward paints everything since the last state; a jump,
    // or going back, only the slot of the new position.
    const bool joins = last >= 0.0 && p - last > 0.0 && p - last < activityJoin;
    const auto start = yb::WaveformTimeline::slotAt (joins ? last : p);
    const auto end = yb::WaveformTimeline::slotAt (p);

    for (const auto& track : state.tracks)
    {
        auto& timeline = live.activity[track.name];
        if (timeline == nullptr)
        {
            timeline = std::make_shared<yb::WaveformTimeline>();
            timeline->quietest = yb::WaveformTimeline::quietestTrackLevel;
        }
        timeline->raise (start, end, track.level);
    }

    // Only the tracks of the latest state are drawn, at most TrackState::maxTracks.
    std::erase_if (live.activity, [&] (const auto& entry)
    {
        return std::none_of (state.tracks.begin(), state.tracks.end(),
                             [&] (const yb::TrackInfo& t) { return t.name == entry.first; });
    });

    for (auto& [name, timeline] : live.activity)
        timeline->keepOnly (end - activityReach, end + activityReach);

    live.activityPpq = p;
}
