#include "beat/StoredBeat.h"

#include "base/AudioChunks.h"
#include "beat/BeatDecoder.h"
#include "protocol/MessagePack.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace yb
{
namespace
{
// The engine's playhead is a sum of rounded products, so a position at a
// sample boundary often comes back a hair short of it. Taken down as it
// is, a stop resumed one sample early: the take going on would start a
// second file, overlapping the first by that sample.
constexpr double sampleTolerance = 1.0e-3;

bool plausibleTempo (double bpm, int numerator, int denominator)
{
    // Written so that a NaN fails.
    return bpm > 0.0 && bpm < 1000.0 && numerator >= 1 && numerator <= 64 && denominator >= 1 && denominator <= 64;
}

bool plausibleRate (double rate)
{
    return rate >= StoredBeat::lowestRate && rate <= StoredBeat::highestRate;
}

double ppqPerSample (const Piece& piece)
{
    return piece.bpm / (piece.sampleRate * 60.0);
}

int32_t barAt (double ppq, int numerator, int denominator)
{
    return (int32_t) std::floor (ppq / (numerator * 4.0 / denominator) + 1.0e-6);
}

// The reader of the first format that opens the bytes, and whether that
// format stores plain samples (so that its length is bound to its size).
struct Opened
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    bool plainSamples = false;
};

Opened openAudio (const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream chunks (bytes, false);
    if (! chunksFit (chunks))
        return {};

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);
        auto stream = std::make_unique<juce::MemoryInputStream> (bytes.getData(), bytes.getSize(), false);
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.get(), false));

        if (reader != nullptr)
        {
            stream.release(); // the reader owns it now
            const bool plain = dynamic_cast<juce::WavAudioFormat*> (format) != nullptr
                               || dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr;
            return { std::move (reader), plain };
        }
    }

    return {};
}

bool lengthFits (const juce::AudioFormatReader& reader, bool plainSamples, size_t fileBytes)
{
    const auto length = reader.lengthInSamples;
    const auto rate = reader.sampleRate;

    if (length <= 0 || reader.numChannels == 0 || (double) length > rate * StoredBeat::longestSeconds
        || length > StoredBeat::mostSamples)
        return false;

    // Readers of plain samples believe the header's length and read silence
    // past the end of the bytes: a few bytes could claim half an hour.
    const auto bytesPerFrame = (double) reader.numChannels * std::ceil (reader.bitsPerSample / 8.0);
    return ! plainSamples || (double) length * bytesPerFrame <= (double) fileBytes;
}

bool usablePiece (const Piece& piece)
{
    // Written so that a NaN fails.
    return piece.audio.getNumSamples() > 0 && piece.audio.getNumChannels() > 0 && plausibleRate (piece.sampleRate)
           && plausibleTempo (piece.bpm, piece.numerator, piece.denominator)
           && std::abs (piece.ppq) <= StoredBeat::farthestPpq
           && piece.startSample >= -StoredBeat::farthestSample && piece.startSample <= StoredBeat::farthestSample;
}
} // namespace

std::optional<StoredBeat> StoredBeat::fromAudio (const juce::MemoryBlock& bytes, double bpm, int numerator,
                                                 int denominator)
{
    if (bytes.isEmpty() || ! plausibleTempo (bpm, numerator, denominator))
        return std::nullopt;

    auto opened = openAudio (bytes);
    if (opened.reader == nullptr)
        return std::nullopt;

    auto& reader = *opened.reader;
    const auto rate = reader.sampleRate;

    if (! plausibleRate (rate) || ! lengthFits (reader, opened.plainSamples, bytes.getSize()))
        return std::nullopt;

    const auto length = reader.lengthInSamples;
    const auto pieceLength = (int) rate;
    std::vector<Piece> pieces;
    pieces.reserve ((size_t) (length / pieceLength + 1));

    for (int64_t s = 0; s < length; s += pieceLength)
    {
        const auto n = (int) std::min<int64_t> (pieceLength, length - s);
        Piece piece;
        piece.startSample = s;
        piece.ppq = (double) s * bpm / (rate * 60.0);
        piece.bar = barAt (piece.ppq, numerator, denominator);
        piece.bpm = bpm;
        piece.numerator = numerator;
        piece.denominator = denominator;
        piece.sampleRate = rate;
        piece.audio.setSize (2, n);

        if (! reader.read (&piece.audio, 0, n, s, true, true))
            return std::nullopt;

        pieces.push_back (std::move (piece));
    }

    StoredBeat beat;
    beat.list = std::move (pieces);
    // One file is one run.
    beat.runEnds.assign (beat.list.size(), (int64_t) beat.list.size() - 1);
    return beat;
}

std::optional<StoredBeat> StoredBeat::decode (const juce::MemoryBlock& packed)
{
    const auto messages = unpackMessages (packed);
    if (! messages.has_value())
        return std::nullopt;

    BeatDecoder decoder;
    std::vector<Piece> pieces;
    double seconds = 0.0;
    int64_t samples = 0;
    bool tooLong = false;

    for (const auto& message : *messages)
    {
        decoder.add (message, [&] (Piece&& piece)
        {
            if (tooLong || ! usablePiece (piece))
                return;

            const auto n = piece.audio.getNumSamples();
            seconds += n / piece.sampleRate;
            samples += n;
            tooLong = seconds > longestSeconds || samples > mostSamples;

            if (! tooLong)
                pieces.push_back (std::move (piece));
        });

        // A few bytes of Opus header can announce minutes of silence: the
        // decoding stops as soon as the beat is too long.
        if (tooLong)
            return std::nullopt;
    }

    return fromPieces (std::move (pieces));
}

std::optional<StoredBeat> StoredBeat::fromPieces (std::vector<Piece> pieces)
{
    std::erase_if (pieces, [] (const Piece& p) { return ! usablePiece (p); });

    if (pieces.empty())
        return std::nullopt;

    // The queue plays two channels; a mono piece is heard on both sides.
    for (auto& piece : pieces)
        if (piece.audio.getNumChannels() > 2)
            piece.audio.setSize (2, piece.audio.getNumSamples(), true, false, true);

    StoredBeat beat;
    beat.list = std::move (pieces);
    beat.runEnds.resize (beat.list.size());

    for (auto i = beat.list.size(); i-- > 0;)
        beat.runEnds[i] = beat.continues (i) ? beat.runEnds[i + 1] : (int64_t) i;

    return beat;
}

bool StoredBeat::continues (size_t i) const
{
    if (i + 1 >= list.size())
        return false;

    const auto& piece = list[i];
    const auto& following = list[i + 1];
    return piece.startSample + piece.audio.getNumSamples() == following.startSample
           && piece.sampleRate == following.sampleRate;
}

double StoredBeat::endPpq (size_t i) const
{
    const auto& piece = list[i];
    return piece.ppq + piece.audio.getNumSamples() * ppqPerSample (piece);
}

std::optional<StoredBeat::Cursor> StoredBeat::find (double ppq) const
{
    if (! std::isfinite (ppq))
        return std::nullopt;

    std::optional<Cursor> inside;
    double insideReach = -std::numeric_limits<double>::infinity();
    std::optional<size_t> later;

    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto& piece = list[i];

        if (! (ppq < endPpq (i)))
            continue;

        if (piece.ppq > ppq)
        {
            if (! later.has_value() || piece.ppq < list[*later].ppq)
                later = i;
            continue;
        }

        // Of the pieces holding the position, the one whose run plays on the
        // longest; the first of them on a tie.
        const auto reach = endPpq ((size_t) runEnds[i]);
        if (inside.has_value() && ! (reach > insideReach))
            continue;

        // Clamped while still a double: a far position must not overflow the int.
        const auto length = piece.audio.getNumSamples();
        const auto samples = std::floor ((ppq - piece.ppq) * 60.0 * piece.sampleRate / piece.bpm + sampleTolerance);
        inside = Cursor { (int64_t) i, (int) std::clamp (samples, 0.0, (double) (length - 1)) };
        insideReach = reach;
    }

    if (inside.has_value())
        return inside;

    if (later.has_value())
        return Cursor { (int64_t) *later, 0 };

    return std::nullopt;
}

std::optional<Piece> StoredBeat::next (Cursor& cursor, int maxSamples) const
{
    if (cursor.index < 0 || cursor.index >= (int64_t) list.size())
        return std::nullopt;

    const auto i = (size_t) cursor.index;
    const auto& source = list[i];
    const auto length = source.audio.getNumSamples();
    const auto offset = std::clamp (cursor.offset, 0, length - 1);
    const auto n = std::min (length - offset, std::max (1, maxSamples));

    Piece piece;
    piece.take = source.take;
    piece.startSample = source.startSample + offset;
    piece.ppq = source.ppq + offset * ppqPerSample (source);
    piece.bar = offset == 0 ? source.bar : barAt (piece.ppq, source.numerator, source.denominator);
    piece.bpm = source.bpm;
    piece.numerator = source.numerator;
    piece.denominator = source.denominator;
    piece.sampleRate = source.sampleRate;
    piece.audio.setSize (source.audio.getNumChannels(), n, false, false, true);

    if (source.audio.hasBeenCleared())
        piece.audio.clear();
    else
        for (int ch = 0; ch < source.audio.getNumChannels(); ++ch)
            piece.audio.copyFrom (ch, 0, source.audio, ch, offset, n);

    cursor.offset = offset + n;

    if (cursor.offset >= length)
    {
        // Playback of a stored beat ends at its first discontinuity.
        cursor.index = continues (i) ? cursor.index + 1 : (int64_t) list.size();
        cursor.offset = 0;
    }

    return piece;
}
} // namespace yb
