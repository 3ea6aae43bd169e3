#pragma once
// The producer's beat on its way into the playback queue: the decoder, the
// resampler to the device rate, the path the beat follows (WebSocket or UDP),
// the watch that asks for a fresh beat when nothing decodes, and the pieces
// played since the timer last looked. The message thread and the UDP thread
// call it; one lock guards it all, and nothing here calls out while holding it.

#include "beat/BeatDecoder.h"
#include "beat/BeatUdpReceiver.h"
#include "beat/PlaybackQueue.h"
#include "beat/Resampler.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace yb
{
// What the stall rule remembers between beat messages (milliseconds).
struct StallWatch
{
    double since = -1.0;                // first message of the current run that decoded to nothing
    double lastMessage = UdpLink::never; // the last beat message
    double lastAsk = UdpLink::never;     // the last request for a fresh beat
};

struct StallVerdict
{
    StallWatch watch;
    bool askAgain = false;
};

// The stall rule: beat messages that keep decoding to nothing for half a
// second ask the producer for a fresh beat, at most once a second. A message
// after a gap of a quarter second starts a new run, and so does one the
// decoder can start from.
StallVerdict judgeStall (const StallWatch& watch, bool produced, bool freshStart, double nowMs);

// The playback queue's cushion at level 0: a beat over the UDP link waits
// twice the measured round trip plus 40 ms, kept between 0.12 and 0.4 s; over
// the relay's WebSocket, or before a round trip is known, 0.25 s.
double smallestCushionFor (bool viaUdp, double roundTripMs);

class BeatPath
{
public:
    struct Tempo
    {
        double bpm = 120.0;
        int numerator = 4;
        int denominator = 4;
    };

    // The queue and the rate belong to the engine, the receiver to the
    // controller; all three outlive the path.
    BeatPath (PlaybackQueue& queue, const std::atomic<double>& deviceRate, BeatUdpReceiver& receiver);

    // A beat piece (raw, FLAC or Opus) from either path; message or UDP
    // thread. True when the producer should now be asked for a fresh beat.
    bool addPiece (const juce::MemoryBlock& block, bool viaUdp);

    // The producer's beat ended; the queue plays out what it holds.
    void end();
    // Drops what the queue holds, as when a session starts or ends.
    void flush();
    // The UDP receiver had to skip: what the decoder holds of the Opus stream
    // no longer fits what comes next. The caller asks for a fresh beat.
    void restartStream();

    // Counts one request for a fresh beat; any thread.
    void countFreshAsk() { ++freshAsks; }
    int freshBeatAsks() const { return freshAsks.load(); }

    // Message thread: the pieces played since the last look carry the beat's
    // current tempo and time signature; they are handed out for drawing.
    std::vector<Piece> notePlayed();
    Tempo tempo() const { return currentTempo; } // message thread
    // A stored beat's tempo and time signature, known before any of it plays.
    void setTempo (const Tempo& tempo) { currentTempo = tempo; } // message thread

    // Runs work (PlaybackQueue&) under the path's lock: a stored beat's feed
    // writes into the queue there, as every other writer does.
    template <typename Work>
    void withQueue (Work&& work)
    {
        const std::scoped_lock hold (lock);
        work (queue);
    }

    // The level-0 cushion for the path and round trip of now: the direct
    // path's when the beat comes that way, else the relay's. Any thread.
    double smallestCushion() const;

    // Which path the beat follows now; any thread.
    bool viaUdp() const { return beatViaUdp.load(); }
    // The decoder is inside an Opus stream; any thread.
    bool streaming();
    // When the last beat message arrived (millisecond counter); any thread.
    double lastMessageMs();

    static constexpr size_t maxPlayedPieces = 2000;

private:
    void play (const Piece& piece); // under lock

    PlaybackQueue& queue;
    const std::atomic<double>& deviceRate;
    BeatUdpReceiver& receiver;

    std::mutex lock;                  // guards everything down to playedPieces
    BeatDecoder decoder;
    Resampler resampler;
    StallWatch stall;
    std::vector<Piece> playedPieces; // since the last notePlayed, at most maxPlayedPieces

    std::atomic<bool> beatViaUdp { false }; // written under lock, read anywhere
    std::atomic<int> freshAsks { 0 };
    Tempo currentTempo; // message thread
};
} // namespace yb
