/*
 * Replays scripted receiver traffic into yb::LossWatch one second at a time and checks in which
 * seconds it asks for lower or higher quality. run() adds each second's counts to running totals,
 * passes those totals to second(), and calls asked() only when the request gets through. The
 * resulting pairs of second and ask are compared as a whole list, so an extra, missing or late
 * request fails the case.
 */
#include <gtest/gtest.h>

#include "session/LossWatch.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace
{
using Ask = yb::LossWatch::Ask;

// One second of traffic: datagrams received and lost in it.
struct Traffic
{
    int received = 0;
    int lost = 0;
};

struct Request
{
    int second = 0;
    Ask ask = Ask::nothing;

    bool operator== (const Request&) const = default;
};

std::ostream& operator<< (std::ostream& out, const Request& r)
{
    return out << "second " << r.second << ": " << (int) r.ask;
}

struct Case
{
    const char* name;
    std::function<Traffic (int second)> traffic; // second counted from 1
    int seconds;
    std::vector<Request> requests;
    Traffic carried {};                  // the receiver's totals when the watch starts
    std::function<bool (int second)> reaches = [] (int) { return true; }; // the request reaches the producer
};

Traffic steady (int received, int lost) { return { received, lost }; }

// The receiver's atomic totals wrap round rather than overflow.
int plus (int total, int more) { return (int) ((uint32_t) total + (uint32_t) more); }

// Feeds the watch a second at a time with the running totals a receiver
// counts, as the timer does, and notes what it asked for and when.
std::vector<Request> run (const Case& c)
{
    // The watch starts from the carried totals, so the first second() sees only what was added
    // since then.
    auto watch = yb::LossWatch::from (c.carried.received, c.carried.lost);
    Traffic total = c.carried;
    std::vector<Request> requests;

    for (int second = 1; second <= c.seconds; ++second)
    {
        const auto now = c.traffic (second);
        total.received = plus (total.received, now.received);
        total.lost = plus (total.lost, now.lost);

        const auto ask = watch.second (total.received, total.lost);
        // A request that does not get through skips asked(), so the watch keeps asking. Blocked in
        // seconds 1 to 3, the lower request is noted in second 4, and the 10 s spacing runs from
        // there: 14, then 24.
        if (ask != Ask::nothing && c.reaches (second))
        {
            requests.push_back ({ second, ask });
            watch.asked (ask);
        }
    }
    return requests;
}
} // namespace

TEST (LossWatch, AsksFromTheLossOfTheLastFiveSeconds)
{
    // The expected seconds follow from the five-second window. With 20 lost of 200 in second 1 and
    // none later, second 5 sees 20 of 1000, which is 2 % and already clean, so the sixty clean
    // seconds are 5 to 64. With 4 lost in each later second, second 5 still sees 36 of 1000, and
    // the minute runs from 6 to 65.
    const Case cases[] = {
        { "99 datagrams in five seconds are too few to judge, however many are lost",
          [] (int s) { return s % 5 == 0 ? steady (19, 19) : steady (20, 20); }, 30, {} },
        { "10 % sustained: lower at once, then every 10 s",
          [] (int) { return steady (200, 20); }, 30,
          { { 1, Ask::lower }, { 11, Ask::lower }, { 21, Ask::lower } } },
        { "5 % sustained asks for nothing", [] (int) { return steady (200, 10); }, 120, {} },
        { "a clean minute after a step down asks for the better quality once",
          [] (int s) { return s == 1 ? steady (200, 20) : steady (200, 0); }, 300,
          { { 1, Ask::lower }, { 64, Ask::higher } } },
        { "at most 2 % counts as clean",
          [] (int s) { return s == 1 ? steady (200, 20) : steady (200, 4); }, 300,
          { { 1, Ask::lower }, { 65, Ask::higher } } },
        { "a lossy second inside the clean minute starts it again",
          [] (int s) { return s == 1 ? steady (200, 20) : s == 30 ? steady (200, 40) : steady (200, 0); }, 300,
          { { 1, Ask::lower }, { 94, Ask::higher } } },
        { "a line clean from the start never asks for better", [] (int) { return steady (500, 0); }, 300, {} },
        { "totals carried from an earlier session are not this one's losses",
          [] (int) { return steady (200, 0); }, 30, {}, { 90000, 40000 } },
        { "a request that cannot be made leaves the watch asking until it can",
          [] (int) { return steady (200, 20); }, 30,
          { { 4, Ask::lower }, { 14, Ask::lower }, { 24, Ask::lower } }, {}, [] (int s) { return s >= 4; } },
        { "an unmade request for better is not a step up: the next one is still owed",
          [] (int s) { return s <= 2 ? steady (200, 20) : steady (200, 0); }, 300,
          { { 1, Ask::lower }, { 70, Ask::higher } }, {}, [] (int s) { return s == 1 || s >= 70; } },
        { "totals that wrap round still count their growth",
          [] (int) { return steady (200, 20); }, 12,
          { { 1, Ask::lower }, { 11, Ask::lower } }, { 2147483547, 2147483637 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (run (c), c.requests);
    }
}

TEST (LossWatch, NeverAsksAboveWhereItStarted)
{
    // Down twice, then a long clean stretch: up twice, and no more.
    const Case c { "two steps down and back",
                   [] (int s) { return s <= 11 ? steady (200, 40) : steady (200, 0); }, 600,
                   { { 1, Ask::lower }, { 11, Ask::lower }, { 75, Ask::higher }, { 135, Ask::higher } } };
    // Second 15 still has second 11 in its window, 40 lost of 1000, so the first clean minute runs
    // from 16 to 75 and the second from 76 to 135.
    EXPECT_EQ (run (c), c.requests);
}
