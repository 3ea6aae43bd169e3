// Recording takes: starting and stopping them, cutting the microphone into
// pieces on the timer, writing them to disk and queueing them for the
// producer, and the producer's track levels beside the takes.

#include "session/MainComponent.h"

#include "takes/TakeMessages.h"

#include <utility>

namespace
{
// Two track states this close (quarter notes), in order, paint the whole
// stretch between them.
constexpr double activityJoin = 2.0;
} // namespace

void MainComponent::installTakeCallbacks()
{
    takeWriter.folder = places.takesFolder;
    takeWriter.onSaveFailed = [this] { takeNotice = yb::TakeWriter::notSavedNotice; };
    outbox.onLoss = [this] { takeNotice = yb::TakeOutbox::lossNotice; };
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
    if (stopPending)
        return;

    engine.setListen (nullptr);

    // Saved before the first sample, so a crash mid-take never reuses the number.
    takeNumber = settings.getIntValue (yb::settingsKeys::lastTake, 0) + 1;
    settings.setValue (yb::settingsKeys::lastTake, takeNumber);
    settings.saveIfNeeded();

    pieceSeq = 0;
    outbox.resetCounters();
    takeId = juce::Random::getSystemRandom().nextInt();
    recordedSamples = 0;
    takeNotice = {};

    fileTakesInSong();

    builder = std::make_unique<yb::PieceBuilder> (engine.sampleRate.load(), 1, 1.0,
                                                  [this] (yb::Piece&& piece) { onPiece (std::move (piece)); });
    engine.recording = true;
}

void MainComponent::stopTake()
{
    engine.recording = false;
    stopPending = true;
}

void MainComponent::onPiece (yb::Piece&& piece)
{
    piece.take = takeNumber;
    takeWriter.add (piece);

    auto payload = yb::takePieceMessage (piece, producerTakesFlac && ! takesUncompressed);
    const auto seq = pieceSeq++;

    if (producerNumbersTakes)
        toProducerLater (takeMessage (std::move (payload), seq), takeNumber, seq);
    else
        toProducerLater (std::move (payload), takeNumber, piece.startSample);
}

juce::MemoryBlock MainComponent::takeMessage (juce::MemoryBlock inner, int32_t sequence) const
{
    return producerNumbersTakes ? yb::numberedTakeMessage (takeId, sequence, inner) : inner;
}

void MainComponent::drainBlocks()
{
    engine.blocks.drain ([this] (const yb::BlockInfo& info, const float* const* channels, int numSamples)
    {
        // Blocks the audio thread queued just before a stop arrive after the
        // take is finished: they belong to no take.
        if (builder == nullptr)
            return;

        recordedSamples += numSamples;
        builder->addBlock (info, channels, numSamples);
    });
}

void MainComponent::finishTake()
{
    builder->cut();
    takeWriter.finish (true);

    // The end of every take is queued under the same key, -1; numbered, it
    // comes one past the last piece.
    toProducerLater (takeMessage (yb::takeEndMessage (takeNumber, pieceSeq), pieceSeq), takeNumber,
                     yb::TakeOutbox::endOfTake);

    builder = nullptr;
    stopPending = false;
    ++takesRecorded;

    if (afterStop)
        std::exchange (afterStop, nullptr)();
}

void MainComponent::toProducerLater (juce::MemoryBlock message, int take, juce::int64 key)
{
    // A refused piece is counted lost, and the outbox's loss callback tells the artist.
    outbox.add (std::move (message), take, key);
}

void MainComponent::sendOutbox()
{
    yb::TakeOutbox::Tick now;
    now.liveSession = liveSession;
    now.producerHere = producerHere;
    now.recording = engine.recording;
    now.beat = yb::TakeOutbox::Beat::of (engine.queue, engine.sampleRate);
    now.pendingSends = relay.socket.pendingSends();

    outbox.tick (now, [this] (const juce::MemoryBlock& message)
    {
        return relay.socket.isOpen() && relay.socket.sendBinary (message);
    });
}

void MainComponent::recordActivity()
{
    if (! trackState.hostPlaying)
    {
        activityPpq = -1.0;
        return;
    }

    const auto p = trackState.hostPpq;
    const auto last = activityPpq;
    // A small step forward paints everything since the last state; a jump,
    // or going back, only the slot of the new position.
    const bool joins = last >= 0.0 && p - last > 0.0 && p - last < activityJoin;
    const auto start = yb::WaveformTimeline::slotAt (joins ? last : p);
    const auto end = yb::WaveformTimeline::slotAt (p);

    for (const auto& track : trackState.tracks)
        activity[track.name].raise (start, end, track.level);

    activityPpq = p;
}
