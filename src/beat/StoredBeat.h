#pragma once
// A cloud session's beat: the producer left it on the service, as a plain
// audio file or as a pack of the producer's beat messages. Held as pieces with
// their musical positions; finds where playback starts for a position and
// hands the audio out in small pieces, so that it reaches the playback queue
// like a live beat. Immutable once built: any thread may read it.

#include "protocol/Piece.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace yb
{
class StoredBeat
{
public:
    struct Cursor
    {
        int64_t index = 0; // the piece to read next
        int offset = 0;    // samples of that piece already handed out

        bool operator== (const Cursor&) const = default;
    };

    // The rates real audio comes at. Below 8 kHz a one-second piece would be
    // a few samples, or none at all.
    static constexpr double lowestRate = 8000.0;
    static constexpr double highestRate = 384000.0;
    // The longest beat, in seconds at its own rate...
    static constexpr double longestSeconds = 30.0 * 60.0;
    // ...and the most audio one may hold, in samples per channel: thirty
    // minutes at 48 kHz, 690 MB of stereo floats. A small compressed file
    // (silence at 384 kHz) may otherwise decode to gigabytes.
    static constexpr int64_t mostSamples = int64_t { 30 * 60 } * 48000;
    // Positions every later sum and conversion keeps exact and inside an int:
    // 58 days at 120 bpm, ninety years at 384 kHz.
    static constexpr double farthestPpq = 1.0e7;
    static constexpr int64_t farthestSample = int64_t { 1 } << 50;

    // A plain audio file (WAV, AIFF, FLAC, Ogg Vorbis or MP3) at the booth's
    // tempo and time signature, cut into pieces of one second. Nothing when
    // no reader opens it, its rate is outside lowestRate..highestRate, it is
    // empty or too long, it declares more samples than its bytes can hold,
    // or the tempo (0 < bpm < 1000) or time signature (1..64 over 1..64) is
    // not one.
    static std::optional<StoredBeat> fromAudio (const juce::MemoryBlock& bytes, double bpm, int numerator,
                                                int denominator);

    // A YBM1 pack of beat messages, decoded in order by a fresh beat decoder.
    // Pieces with an impossible position are dropped; nothing when the pack
    // does not unpack, holds no piece, or decodes to more than the longest
    // beat.
    static std::optional<StoredBeat> decode (const juce::MemoryBlock& packed);

    // The pieces in order (empty ones dropped, at most two channels kept),
    // with their runs worked out; nothing when no piece is left.
    static std::optional<StoredBeat> fromPieces (std::vector<Piece> pieces);

    // Where playback of position ppq starts: inside the piece that holds it
    // (of several, the one whose run reaches furthest), else at the start of
    // the earliest piece after it, else nothing.
    std::optional<Cursor> find (double ppq) const;

    // The next stretch of at most maxSamples (always at least one sample)
    // from the cursor, which moves past it: on into the next piece when that
    // continues this one, else past the end. Nothing once past the end.
    std::optional<Piece> next (Cursor& cursor, int maxSamples) const;

    const std::vector<Piece>& pieces() const { return list; }
    // The index of the last piece of the contiguous run that piece i is in.
    int64_t runEnd (size_t i) const { return runEnds[i]; }
    // Piece i + 1 starts where piece i ends, at the same rate.
    bool continues (size_t i) const;

private:
    StoredBeat() = default;

    double endPpq (size_t i) const;

    std::vector<Piece> list;
    std::vector<int64_t> runEnds;
};
} // namespace yb
