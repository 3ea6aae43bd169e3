#include "takes/Recorder.h"

#include "takes/TakeMessages.h"

namespace yb
{
Recorder::Recorder (Engine& e, const juce::File& takesFolder) : engine (e)
{
    takeWriter.folder = takesFolder;
}

bool Recorder::start (int takeNumber)
{
    // A start while the last take is being finished is ignored: ask again.
    if (stopPending)
        return false;

    engine.setListen (nullptr);

    padded = nullptr;
    number = takeNumber;
    pieceSeq = 0;
    takeOutbox.resetCounters();
    takeId = juce::Random::getSystemRandom().nextInt();
    samples = 0;

    builder = std::make_unique<PieceBuilder> (engine.sampleRate.load(), 1, 1.0,
                                              [this] (Piece&& piece) { onPiece (std::move (piece)); });
    engine.recording = true;
    return true;
}

void Recorder::stop()
{
    engine.recording = false;
    stopPending = true;
}

void Recorder::drain()
{
    engine.blocks.drain ([this] (const BlockInfo& info, const float* const* channels, int numSamples)
    {
        // Blocks the audio thread queued just before a stop arrive after the
        // take is finished: they belong to no take.
        if (builder == nullptr)
            return;

        samples += numSamples;
        builder->addBlock (info, channels, numSamples);
    });
}

void Recorder::finish()
{
    builder->cut();
    takeWriter.finish (true);

    // The end of every take is queued under the same key, -1; numbered, it
    // comes one past the last piece.
    send (takeMessage (takeEndMessage (number, pieceSeq), pieceSeq), TakeOutbox::endOfTake);

    builder = nullptr;
    stopPending = false;
    ++recorded;

    if (onFinished)
        onFinished();
}

void Recorder::producerAcceptsFlac()
{
    takesFlac = true;
    takeOutbox.producerAcknowledges();
}

void Recorder::newProducer()
{
    takeOutbox.tick ({}, {});
    takesFlac = false;
    numbersTakes = false;
}

void Recorder::onPiece (Piece&& piece)
{
    piece.take = number;
    takeWriter.add (piece);

    if (padded != nullptr && ! padded->add (piece) && onCopyFailed)
        onCopyFailed();

    if (onTakePiece)
        onTakePiece (piece, takeWriter.lastFileNumber());

    auto payload = takePieceMessage (piece, takesFlac && ! uncompressed);
    const auto seq = pieceSeq++;

    if (numbersTakes)
        send (takeMessage (std::move (payload), seq), seq);
    else
        send (std::move (payload), piece.startSample);
}

juce::MemoryBlock Recorder::takeMessage (juce::MemoryBlock inner, int32_t sequence) const
{
    return numbersTakes ? numberedTakeMessage (takeId, sequence, inner) : inner;
}

void Recorder::send (juce::MemoryBlock message, juce::int64 key)
{
    if (toProducer)
        toProducer (std::move (message), number, key);
}
} // namespace yb
