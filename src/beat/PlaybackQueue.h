#pragma once
// Carries the beat from the threads that receive it to the audio callback. The
// queue holds back until it has a cushion whose length follows how late the
// pieces arrive, and it recognises a cut-out: playback ran dry while the
// producer played on, so the next piece continues exactly where the sound
// stopped.
// Threads: producers (the message thread and the UDP thread, one at a time
// under the controller's beatLock) push, end and flush; the audio thread
// alone consumes; any thread may read the counters and flags.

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
// The beat has stopped but is about to resume: playback ran dry and either
// the first segment queued since was judged to carry on exactly where the
// sound stopped (a cut-out: the bar before is replayed, then the beat plays
// on), or nothing has been judged yet and the producer has announced the
// beat's end. The view shows the beat as skipping, and the take outbox holds
// its sends back, by this one rule. It takes the queue's flags of the same
// names, so that a snapshot of them can be judged as well as the queue.
constexpr bool aboutToResume (bool playing, bool waiting, bool classified, bool continues, bool ended) YB_NONBLOCKING
{
    return ! playing && waiting && (classified ? continues : ended);
}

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
    // yb::aboutToResume over this queue's flags. Off the audio thread they
    // are loaded one by one, so the answer may mix the moments before and
    // after a change the audio thread is making; it settles by the next block.
    bool aboutToResume() const YB_NONBLOCKING;

    std::atomic<int> underruns { 0 };          // counted on the audio thread (every dry-out) / read anywhere
    std::atomic<int> overflows { 0 };          // counted by producers under beatLock / read anywhere
    // Raised by producers (lateness, under beatLock) and by the audio thread
    // (cut-outs), each with a compare-and-swap that never lowers it; set back
    // to 0 only by the controller on the message thread when a session starts.
    // Read anywhere.
    std::atomic<int> level { 0 };
    std::atomic<int> cutOuts { 0 };            // counted on the audio thread / read anywhere
    std::atomic<int> cutOutsAtMost { 0 };      // counted on the audio thread / read anywhere
    std::atomic<double> lastCutOutPpq { 0.0 }; // written on the audio thread / read anywhere

private:
    // Single producer, single consumer: producers (under beatLock) write
    // entries and then publish them; the audio thread reads published ones
    // and then consumes them. A segment is published before its audio.
    RingIndex audio { audioCapacity };
    std::array<std::vector<float>, 2> audioStore;
    RingIndex segments { segmentCapacity };
    std::vector<Segment> segmentStore;

public:
    // Written by producers (push, under beatLock) / read on the audio thread
    // for the start threshold. Huge until the first piece: never start before it.
    std::atomic<int> lastPieceSamples { 1 << 29 };
    std::atomic<double> pieceSampleRate { 48000.0 };  // written by producers under beatLock / read on the audio thread
    std::atomic<double> smallestCushion { 0.25 };     // written on the message thread (the controller) / read anywhere
    std::atomic<bool> ended { false };                // set by producers under beatLock, never cleared / read anywhere
    // Set by producers under beatLock / cleared on the audio thread when it
    // has carried the flush out; both sides read it.
    std::atomic<bool> flushRequested { false };
    std::atomic<bool> playing { false };              // written on the audio thread / read anywhere
    std::atomic<bool> waiting { false };              // written on the audio thread / read anywhere
    std::atomic<bool> classified { false };           // written on the audio thread / read anywhere
    std::atomic<bool> continues { false };            // written on the audio thread / read anywhere

    // Audio thread only.
    Segment current;
    int offset = 0;
    int remaining = 0;
    int levelAtDry = 0;
    bool replayDecided = false;
    int64_t expectedNext = 0;
    double expectedPpq = 0.0;

    // Producers only, under beatLock (flush and end-marker requests, which
    // clear haveReference, are made under it too).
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
