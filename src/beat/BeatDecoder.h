#pragma once
// Turns the producer's beat messages (raw RSP2, FLAC RSPF, Opus-stream RSPO)
// into pieces of plain audio with their musical position. One thread at a
// time: the live decoder is called under the session controller's beatLock,
// a stored beat's decoder on the thread that decodes it.

#include "beat/MusicResampler.h"
#include "beat/PlaybackQueue.h"
#include "protocol/Piece.h"

#include <juce_core/juce_core.h>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

struct OpusDecoder;

namespace yb
{
class ByteReader;

class BeatDecoder
{
public:
    // A piece the stream has announced and not yet completely filled.
    struct Pending
    {
        Piece piece; // the announced header, without audio
        int total = 0; // samples the piece announces
        int done = 0;  // samples already handed out
    };

    using PieceSink = std::function<void (Piece&&)>;

    // The largest Opus frame: 120 ms at 48 kHz.
    static constexpr int maxFrame = 5760;
    // Pre-skips beyond this are taken as this (100 ms).
    static constexpr int maxPreSkip = 4800;
    // Audio decoded but not handed out, and audio announced but not yet
    // decoded, are each held up to four minutes, the latter in at most
    // maxPending pieces; a stream that would hold more is ended like a
    // malformed one.
    static constexpr int maxHeld = 11520000;
    // A piece longer than the playback ring can never be queued, so it is
    // refused from its header before any of it is decoded.
    static constexpr int maxPieceSamples = PlaybackQueue::audioCapacity;
    // Announced pieces wait for audio that trails them by a frame and the
    // codec's delay: under two hundred even with 120 ms frames and host
    // blocks of 32 samples. More than the playback queue has segments is no
    // stream a producer sends, and each waiting entry costs memory even when
    // it announces a single sample.
    static constexpr size_t maxPending = PlaybackQueue::segmentCapacity;

    BeatDecoder();
    ~BeatDecoder();

    BeatDecoder (const BeatDecoder&) = delete;
    BeatDecoder& operator= (const BeatDecoder&) = delete;

    // Decodes one beat message and hands every finished piece to onPiece
    // (zero or more times). False when the message is not an acceptable beat
    // message, or announces a piece of more than maxPieceSamples; then
    // nothing is handed out.
    bool add (const juce::MemoryBlock& message, const PieceSink& onPiece);

    // Drops the announced pieces and stops the Opus stream: nothing more comes
    // out of it until the producer starts a new one.
    void forget();

    bool isStreaming() const { return streaming; }

private:
    struct OpusDestroyer
    {
        void operator() (OpusDecoder* decoder) const;
    };

    bool addOpus (const juce::MemoryBlock& message, const PieceSink& onPiece);
    void startStream (double rate, int preSkip);
    bool decodePackets (ByteReader& in, int count);
    void decodePacket (const uint8_t* packet, int length);
    void dropPreSkip();
    bool announce (const Piece& header, int samples);
    void handOut (bool streamEnds, const PieceSink& onPiece);
    Piece takePart (const Pending& entry, int length);

    std::unique_ptr<OpusDecoder, OpusDestroyer> opus;
    int skip = 0;
    bool streaming = false;
    double streamRate = 48000.0;
    MusicResampler converter;
    std::array<std::vector<float>, 2> decoded;
    std::deque<Pending> pending;
    int64_t announced = 0; // samples of `pending` still to hand out

    std::vector<float> frame;                 // one interleaved stereo frame
    std::array<std::vector<float>, 2> split;  // the same frame, one vector per channel
};
} // namespace yb
