#pragma once
// Judges the beat's UDP loss over the last five seconds and decides when to
// ask the producer for a lower or a higher beat quality: down at most once
// every 10 s while more than 8 % is lost, back up one step after a minute at
// or below 2 %, never above where it started. Message thread.

#include <array>

namespace yb
{
class LossWatch
{
public:
    enum class Ask
    {
        nothing = 0,
        lower = 1,
        higher = 2,
    };

    LossWatch() = default;

    // A watch whose first second counts only what arrives from these
    // running totals on: what a receiver counted before belongs to an
    // earlier session.
    static LossWatch from (int received, int lost);

    // Once a second, with the receiver's running totals: what the watch
    // would ask for now. It moves only once the request was made (asked).
    Ask second (int received, int lost);
    // The request second() returned reached the producer.
    void asked (Ask ask);

    static constexpr int windowSeconds = 5;
    static constexpr int leastReceived = 100;     // fewer datagrams in the window are not judged
    static constexpr double lowerAbove = 0.08;
    static constexpr double cleanAtMost = 0.02;
    static constexpr int secondsBetweenLowers = 9; // since the last change, before this second
    static constexpr int cleanSecondsToRaise = 60;
    static constexpr int secondsBetweenRaises = 59;

private:
    struct Increment
    {
        int received = 0;
        int lost = 0;
    };

    std::array<Increment, windowSeconds> window {};
    int count = 0;
    int lastReceived = 0, lastLost = 0;
    int sinceChange = 1000; // lets the first request for lower quality come at once
    int goodSeconds = 0;
    int level = 0;
};
} // namespace yb
