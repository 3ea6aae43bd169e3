#pragma once
// Recording takes: started and stopped on request, fed on every timer tick
// with what the engine captured, cut into pieces that go to the take file and
// towards the producer, and finished on the tick after the stop. Message
// thread only; the engine's recording flag is the one thing the audio thread
// sees of it.

#include "audio/Engine.h"
#include "takes/PaddedTake.h"
#include "takes/PieceBuilder.h"
#include "takes/TakeOutbox.h"
#include "takes/TakeWriter.h"

#include <functional>
#include <memory>

namespace yb
{
class Recorder
{
public:
    // A message for the producer: a piece (keyed by its first sample, or by
    // its sequence number when the producer numbers takes) or a take's end.
    using ToProducer = std::function<void (juce::MemoryBlock message, int take, juce::int64 key)>;

    Recorder (Engine& engine, const juce::File& takesFolder);

    // Starts take `number`; false, doing nothing, while the last take is
    // still being finished.
    bool start (int number);
    // The engine stops capturing at once; the take is finished by finish().
    void stop();

    bool recording() const { return engine.recording; }
    // Stopped, with the take's end still to write.
    bool finishing() const { return stopPending; }
    bool recordingOrFinishing() const { return recording() || finishing(); }

    // Moves what the engine captured into the builder.
    void drain();
    // Cuts the last piece, closes the take's file and queues its end. Only
    // while finishing.
    void finish();

    // What the producer of this session said it takes.
    void producerAcceptsFlac();
    void producerAcceptsNumbers() { numbersTakes = true; }
    bool producerTakesFlac() const { return takesFlac; }
    bool producerNumbersTakes() const { return numbersTakes; }
    // A new session: its producer has said nothing yet, and whatever the last
    // one left unsent is dropped (and counted as lost).
    void newProducer();

    // The artist's choice of uncompressed takes for the producer.
    void setUncompressed (bool on) { uncompressed = on; }
    bool takesUncompressed() const { return uncompressed; }

    int takeNumber() const { return number; }
    // The current take's random id, drawn when it starts.
    int32_t takeIdentity() const { return takeId; }
    int32_t pieceSequence() const { return pieceSeq; }
    int takesRecorded() const { return recorded; }
    juce::int64 recordedSamples() const { return samples; }

    // A second copy of the take, written with every piece from now on until
    // the take's end hands it back.
    void copyInto (std::unique_ptr<PaddedTake> copy) { padded = std::move (copy); }
    std::unique_ptr<PaddedTake> releaseCopy() { return std::move (padded); }

    TakeWriter& writer() { return takeWriter; }
    TakeOutbox& outbox() { return takeOutbox; }
    const TakeOutbox& outbox() const { return takeOutbox; }

    ToProducer toProducer;
    // Each piece as it is cut, with the number of the take file it went into
    // (TakeWriter::lastFileNumber), to be drawn.
    std::function<void (const Piece& piece, int fileNumber)> onTakePiece;
    // The take just finished: song filing may now act on its folder.
    std::function<void()> onFinished;
    // A piece did not reach the take's second copy.
    std::function<void()> onCopyFailed;

private:
    void onPiece (Piece&& piece);
    juce::MemoryBlock takeMessage (juce::MemoryBlock inner, int32_t sequence) const;
    void send (juce::MemoryBlock message, juce::int64 key);

    Engine& engine;
    TakeWriter takeWriter;
    TakeOutbox takeOutbox;
    std::unique_ptr<PieceBuilder> builder; // only while a take records or finishes
    std::unique_ptr<PaddedTake> padded;    // only for a take that needs a second copy

    int number = 0;
    int32_t takeId = 0;
    int32_t pieceSeq = 0;
    int recorded = 0;
    juce::int64 samples = 0;
    bool stopPending = false;
    bool takesFlac = false;
    bool numbersTakes = false;
    bool uncompressed = false;
};
} // namespace yb
