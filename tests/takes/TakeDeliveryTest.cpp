// A take on its whole way to the producer: microphone blocks through the
// piece builder, into take messages, through the outbox over a connection
// that drops in the middle of the take and comes back. The producer here
// acknowledges by key one tick after it receives, and rebuilds the take.

#include <gtest/gtest.h>

#include "protocol/MessageTags.h"
#include "protocol/PieceMessages.h"
#include "protocol/SessionMessages.h"
#include "takes/PieceBuilder.h"
#include "takes/TakeMessages.h"
#include "takes/TakeOutbox.h"

#include <map>
#include <optional>
#include <ostream>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int takeNumber = 4;
constexpr int32_t takeId = 0x5eed1234;

struct Mode
{
    const char* name;
    bool numbered;
    bool flac;
};

// The producer's end: what arrived, rebuilt by key, and the
// acknowledgements on their way back.
struct Producer
{
    bool numbered = false;
    std::map<int64_t, yb::Piece> pieces;
    std::optional<int32_t> endCount;
    std::optional<int32_t> endSequence;
    int duplicates = 0;
    std::vector<std::pair<int, int64_t>> acks;

    void receive (const juce::MemoryBlock& message)
    {
        juce::MemoryBlock inner = message;
        std::optional<int32_t> sequence;
        if (yb::tagOf (message) == yb::tags::numberedTake)
        {
            juce::MemoryInputStream in (message, false);
            in.readInt();
            EXPECT_EQ (in.readInt(), takeId);
            sequence = in.readInt();
            inner = juce::MemoryBlock (message.begin() + 12, message.getSize() - 12);
        }
        EXPECT_EQ (sequence.has_value(), numbered);

        if (yb::tagOf (inner) == yb::tags::takeEnd)
        {
            juce::MemoryInputStream in (inner, false);
            in.readInt();
            EXPECT_EQ (in.readInt(), takeNumber);
            endCount = in.readInt();
            endSequence = sequence;
            acks.push_back ({ takeNumber, yb::TakeOutbox::endOfTake });
            return;
        }

        auto piece = yb::tagOf (inner) == yb::tags::flacPiece ? yb::deserializeFlac (inner) : yb::deserialize (inner);
        ASSERT_TRUE (piece.has_value());
        const auto key = sequence ? (int64_t) *sequence : piece->startSample;
        if (pieces.count (key) > 0)
            ++duplicates;
        pieces[key] = std::move (*piece);
        acks.push_back ({ piece->take, key });
    }

    std::vector<float> rebuilt() const
    {
        std::vector<float> take;
        int64_t next = -1;
        for (const auto& [key, piece] : pieces)
        {
            if (next >= 0)
                EXPECT_EQ (piece.startSample, next) << "a gap before key " << key;
            const auto* samples = piece.audio.getReadPointer (0);
            take.insert (take.end(), samples, samples + piece.audio.getNumSamples());
            next = piece.startSample + piece.audio.getNumSamples();
        }
        return take;
    }
};

// The relay between us: what was written out but not yet delivered is lost
// when the connection drops, and so are acknowledgements on their way.
struct Relay
{
    bool up = true;
    std::vector<juce::MemoryBlock> wire;

    yb::TakeOutbox::Sender sender()
    {
        return [this] (const juce::MemoryBlock& message) {
            if (! up)
                return false;
            wire.push_back (message);
            return true;
        };
    }
};

// Values 24 bits hold exactly, so FLAC pieces come back equal too.
float micSample (int64_t i)
{
    return (float) ((i * 7919) % 2000000 - 1000000) / 8388608.0f;
}

void PrintTo (const Mode& c, std::ostream* os)
{
    *os << c.name;
}

class TakeDelivery : public testing::TestWithParam<Mode>
{
};
} // namespace

TEST_P (TakeDelivery, ProducerRebuildsTheTakeDespiteADrop)
{
    const auto mode = GetParam();
    yb::TakeOutbox outbox;
    Relay relay;
    Producer producer;
    producer.numbered = mode.numbered;
    outbox.producerAcknowledges();

    int32_t pieceSeq = 0;
    yb::PieceBuilder builder (rate, 1, 1.0, [&] (yb::Piece&& piece) {
        piece.take = takeNumber;
        auto payload = yb::takePieceMessage (piece, mode.flac);
        const auto seq = pieceSeq++;
        if (mode.numbered)
            outbox.add (yb::numberedTakeMessage (takeId, seq, payload), takeNumber, seq);
        else
            outbox.add (std::move (payload), takeNumber, piece.startSample);
    });

    // Ten seconds at 120 bpm starting mid-beat, 50 ms of blocks per tick.
    const int64_t first = 30000;
    const int totalSamples = 480000;
    const double beatsPerSample = 120.0 / (rate * 60.0);
    std::vector<float> recorded;
    std::vector<float> block (blockSize);
    bool producerHere = true;
    int64_t position = first;
    int tick = 0;

    int dropTick = 0;
    auto runTick = [&] (bool recording) {
        ++tick;
        if (dropTick > 0 && tick == dropTick + 20)
        {
            relay.up = true;
            producerHere = true;
            outbox.reconnected();
        }

        yb::TakeOutbox::Tick now;
        now.liveSession = true;
        now.producerHere = producerHere;
        now.recording = recording;
        now.beat = { true, false, false, false, false, 1.0, 0.5 };
        outbox.tick (now, relay.sender());

        for (auto& ack : producer.acks)
            outbox.acknowledged (ack.first, ack.second);
        producer.acks.clear();

        // Once into the take, drop the link for a second just as messages
        // are on their way: the first one arrives, any others are lost, and
        // so are the acknowledgements.
        const bool drop = dropTick == 0 && tick >= 80 && ! relay.wire.empty();
        if (drop)
            relay.wire.resize (1);
        for (auto& message : relay.wire)
            producer.receive (message);
        relay.wire.clear();
        if (drop)
        {
            dropTick = tick;
            relay.up = false;
            producerHere = false;
            producer.acks.clear();
        }
    };

    while (position < first + totalSamples)
    {
        for (int b = 0; b < 2400 / blockSize + 1 && position < first + totalSamples; ++b)
        {
            const int n = (int) std::min<int64_t> (blockSize, first + totalSamples - position);
            for (int i = 0; i < n; ++i)
                block[(size_t) i] = micSample (position + i);
            recorded.insert (recorded.end(), block.begin(), block.begin() + n);
            const float* channels[] = { block.data() };
            builder.addBlock ({ true, position, (double) position * beatsPerSample, 120.0, 4, 4 }, channels, n);
            position += n;
        }
        runTick (true);
    }

    builder.cut();
    auto end = yb::takeEndMessage (takeNumber, pieceSeq);
    if (mode.numbered)
        end = yb::numberedTakeMessage (takeId, pieceSeq, end);
    ASSERT_TRUE (outbox.add (std::move (end), takeNumber, yb::TakeOutbox::endOfTake));
    for (int i = 0; i < 2000 && (outbox.takePiecesWaiting() > 0 || outbox.heldBytes() > 0); ++i)
        runTick (false);

    ASSERT_TRUE (dropTick > 0 && tick > dropTick + 20) << "the drop never happened";
    EXPECT_EQ (outbox.heldBytes(), 0u);
    EXPECT_EQ (outbox.takePiecesLost, 0);
    EXPECT_GT (producer.duplicates, 0) << "the drop lost nothing in flight";
    EXPECT_EQ ((int) producer.pieces.size(), pieceSeq);
    EXPECT_EQ (producer.endCount, std::optional<int32_t> (pieceSeq));
    EXPECT_EQ (producer.endSequence, mode.numbered ? std::optional<int32_t> (pieceSeq) : std::nullopt);
    EXPECT_EQ (producer.pieces.begin()->second.startSample, first);
    EXPECT_EQ (producer.rebuilt(), recorded);
}

INSTANTIATE_TEST_SUITE_P (Takes, TakeDelivery,
                          testing::Values (Mode { "PlainFloat", false, false }, Mode { "PlainFlac", false, true },
                                           Mode { "NumberedFloat", true, false }, Mode { "NumberedFlac", true, true }),
                          [] (const testing::TestParamInfo<Mode>& info) { return std::string (info.param.name); });
