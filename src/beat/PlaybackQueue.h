#pragma once
// Carries the beat from the threads that receive it to the audio callback. The
// queue holds back until it has a cushion whose length follows how late the
// pieces arrive, and it recognises a cut-out: playback ran dry while the
// producer played on, so the next piece continues exactly where the sound
// stopped.
// Producer side: the message thread and the UDP thread, only under beatLock.
// Consumer side: the audio thread. Counters and flags: any thread, to read.

#include "base/Realtime.h"
#include "beat/RingIndex.h"
#include "protocol/Piece.h"

#include <array>
#include <atomic>
#include <concepts>
#include <optional>
#include <type_traits>
#include <vector>

namespace yb
{
class PlaybackQueue
{
public:
    // The musical description of one queued piece, or a stop marker.
    struct Segment
    {
        int64_t start = 0;    // first sample in the producer's timeline
        double ppq = 0.0;     // musical position of that sample
        double bpm = 120.0;
        double sampleRate = 48000.0;
        int numerator = 4;
        int denominator = 4;
        int numSamples = 0;
        bool marker = false;  // the beat ended here; carries no audio
    };

    // One stretch of beat written into the current block.
    struct Run
    {
        int offset = 0;       // first sample in the block
        int count = 0;
        int64_t position = 0; // producer timeline position of the first sample
        Segment segment;      // what the stretch belongs to (maps positions to ppq)
        bool replayed = false;// from the history after a cut-out: nothing to capture
    };

    // Who hears of each run: a reference to the audio callback's handler,
    // which must outlive the call it is passed to. Empty means nobody.
    class OnRun
    {
    public:
        OnRun() = default;

        template <typename Handler>
            requires (! std::same_as<std::remove_cv_t<Handler>, OnRun>)
        OnRun (Handler& handler)
            : context (&handler),
              call ([] (void* c, const Run& run) YB_NONBLOCKING { (*static_cast<Handler*> (c)) (run); })
        {
        }

        void operator() (const Run& run) const YB_NONBLOCKING
        {
            if (call != nullptr)
                call (context, run);
        }

    private:
        void* context = nullptr;
        void (*call) (void*, const Run&) YB_NONBLOCKING = nullptr;
    };

    // Cushion lengths in seconds by level; level 0 uses smallestCushion instead.
    static constexpr std::array<double, 5> margins { 0.25, 0.5, 1.0, 2.0, 4.0 };
    static constexpr int audioCapacity = 1 << 20;
    static constexpr int segmentCapacity = 1024;

    PlaybackQueue();

    // Producer side (under beatLock) -------------------------------------
    // Queues one piece; false when there was no room (the piece is lost).
    // While a flush is pending the piece goes with the flush (and true is
    // returned), so a producer that wants its next pieces heard waits until
    // flushRequested is clear again.
    bool push (const Piece& piece, double arrivalMs);
    // The producer's beat has ended (no marker is queued while a flush is pending).
    void pushEndMarker();
    // The next pull discards everything queued, and everything pushed until then.
    void requestFlush();

    // Audio thread ---------------------------------------------------------
    // The segment playback would start with now, once the start cushion is
    // full; nothing while playing or before the cushion is full. Consumes nothing.
    std::optional<Segment> startingSegment() YB_NONBLOCKING;
    // Judges the first segment queued after a dry-out: does it continue
    // exactly where the sound stopped?
    void classify() YB_NONBLOCKING;
    // Plays up to numSamples into the first two outputs (copying, or adding
    // when add is set) and reports every run to onRun.
    void pull (float* const* outputs, int numChannels, int numSamples, bool add, OnRun onRun) YB_NONBLOCKING;
    // The queued audio holds one whole piece plus the cushion in force, or
    // all that is left before the beat's end; after a dry-out, only once
    // classify() has judged the first segment queued since.
    bool reachedThreshold() const YB_NONBLOCKING;

    // Any thread -------------------------------------------------------------
    int queuedSamples() const YB_NONBLOCKING { return audio.readable(); }
    double cushion() const YB_NONBLOCKING;

    std::atomic<int> underruns { 0 };
    std::atomic<int> overflows { 0 };
    std::atomic<int> level { 0 };
    std::atomic<int> cutOuts { 0 };
    std::atomic<int> cutOutsAtMost { 0 };
    std::atomic<double> lastCutOutPpq { 0.0 };

private:
    RingIndex audio { audioCapacity };
    std::array<std::vector<float>, 2> audioStore;
    RingIndex segments { segmentCapacity };
    std::vector<Segment> segmentStore;

public:
    std::atomic<int> lastPieceSamples { 1 << 29 }; // huge until the first piece: never start before it
    std::atomic<double> pieceSampleRate { 48000.0 };
    std::atomic<double> smallestCushion { 0.25 };
    std::atomic<bool> ended { false };
    std::atomic<bool> flushRequested { false };
    std::atomic<bool> playing { false };
    std::atomic<bool> waiting { false };
    std::atomic<bool> classified { false };
    std::atomic<bool> continues { false };

    // Audio thread only.
    Segment current;
    int offset = 0;
    int remaining = 0;
    int levelAtDry = 0;
    bool replayDecided = false;
    int64_t expectedNext = 0;
    double expectedPpq = 0.0;

    // Producers only (under beatLock).
    bool haveReference = false;
    int64_t referenceNext = 0;
    double minOffsetMs = 0.0;

private:
    bool endQueued() const YB_NONBLOCKING;
    void raiseLevel (int target) YB_NONBLOCKING;
    void noteLateness (const Piece& piece, int numSamples, double arrivalMs);
    void writeAudio (const Piece& piece, int numSamples);
    void readAudio (float* const* outputs, int numChannels, int blockOffset, int count, bool add) YB_NONBLOCKING;
    void flushNow() YB_NONBLOCKING;
    void runDry() YB_NONBLOCKING;
};
} // namespace yb
