// Level timelines: every sample's peak lands in the slot its own position
// gives, whatever the tempo, rate and start; positions no song reaches and
// levels the view leaves out are not stored.

#include <gtest/gtest.h>

#include "takes/WaveformTimeline.h"

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <vector>

namespace
{
std::map<int64_t, float> levels (const yb::SlotLevels& slots)
{
    std::map<int64_t, float> out;
    for (const auto& [slot, level] : slots)
        out.emplace (slot, level);
    return out;
}

// The timeline as a walk sample by sample puts it: each sample's slot is
// floor(24 × its position), a slot's peak the largest |x| of its samples.
std::map<int64_t, float> sampleBySample (double position, double q, const std::vector<std::vector<float>>& channels)
{
    std::map<int64_t, float> slots;
    for (size_t i = 0; i < channels[0].size(); ++i)
    {
        const auto slot = (int64_t) std::floor (24.0 * (position + (double) i * q));
        auto& peak = slots[slot];
        for (const auto& channel : channels)
            peak = std::max (peak, std::abs (channel[i]));
    }
    return slots;
}
} // namespace

TEST (WaveformTimelineSlots, EverySampleLandsInTheSlotOfItsOwnPosition)
{
    // Tempos, rates and starts of every kind, slot boundaries falling
    // anywhere between samples, stereo and mono, before 0 and far out.
    std::mt19937 random (25);
    std::uniform_real_distribution<double> bpm (20.0, 400.0), start (-50.0, 5000.0);
    std::uniform_real_distribution<float> level (-1.0f, 1.0f);
    const double rates[] = { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 };

    // The grid of a real session: whole tempos, pieces starting on a beat,
    // where a slot boundary falls within rounding of a sample.
    const double tempos[] = { 60.0, 90.0, 100.0, 120.0, 128.0, 140.0, 150.0, 174.0 };

    for (int round = 0; round < 1200; ++round)
    {
        const auto rate = rates[round % 5];
        const bool onTheGrid = round % 2 == 0;
        const auto q = (onTheGrid ? tempos[(size_t) round / 2 % 8] : bpm (random)) / (rate * 60.0);
        const auto position = onTheGrid ? std::floor (start (random) / 4.0) : start (random);
        const auto n = 1 + (int) (random() % 9000);
        std::vector<std::vector<float>> channels ((size_t) (1 + round % 2), std::vector<float> ((size_t) n));
        for (auto& channel : channels)
            for (auto& x : channel)
                x = level (random);

        std::vector<const float*> pointers;
        for (const auto& channel : channels)
            pointers.push_back (channel.data());

        yb::WaveformTimeline timeline;
        timeline.add (position, q, pointers.data(), (int) channels.size(), n);
        ASSERT_EQ (levels (timeline.slots), sampleBySample (position, q, channels))
            << "round " << round << ": " << n << " samples from " << position << ", q " << q;
    }
}

TEST (WaveformTimelineSlots, PositionsNoSongReachesAreNotStored)
{
    struct Case
    {
        const char* name;
        double position, q;
    };
    const Case cases[] = {
        { "not a number", std::nan (""), 1.0e-4 },
        { "infinite", -HUGE_VAL, 1.0e-4 },
        { "beyond any song", 1.0e300, 1.0e-4 },
        { "reaching beyond any song", 0.0, 1.0e290 },
        { "a tempo that is no number", 0.0, std::nan ("") },
    };
    const std::vector<float> samples (1000, 0.5f);
    const float* channels[] = { samples.data() };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        yb::WaveformTimeline timeline;
        timeline.add (c.position, c.q, channels, 1, 1000);
        EXPECT_TRUE (timeline.slots.empty());
    }

    // The farthest position still drawn is drawn in its own slot.
    yb::WaveformTimeline timeline;
    timeline.add (yb::WaveformTimeline::farthest - 1.0, 1.0e-6, channels, 1, 1000);
    ASSERT_EQ (timeline.slots.size(), 1u);
    EXPECT_EQ (timeline.slots.begin()->first, (int64_t) (24.0 * (yb::WaveformTimeline::farthest - 1.0)));
}

TEST (WaveformTimelineSlots, LevelsBelowTheQuietestAreNotStored)
{
    yb::WaveformTimeline timeline;
    timeline.quietest = 0.06f;
    timeline.raise (0, 9, 0.05f);
    EXPECT_TRUE (timeline.slots.empty());

    const float samples[] = { 0.01f, 0.02f, 0.5f };
    const float* channels[] = { samples };
    timeline.add (0.0, 1.0 / 24.0, channels, 1, 3); // one sample a slot
    EXPECT_EQ (levels (timeline.slots), (std::map<int64_t, float> { { 2, 0.5f } }));

    // A loud slot stays loud when quieter audio passes it again.
    timeline.add (2.0 / 24.0, 1.0 / 24.0, channels, 1, 1);
    EXPECT_EQ (levels (timeline.slots), (std::map<int64_t, float> { { 2, 0.5f } }));
}

// The paged store against a plain map doing the same, around page edges and
// below 0; every copy taken on the way keeps what it held while the one it
// came from is written on (copies share pages until one writes).
TEST (WaveformTimelineSlots, StoreAgreesWithAMapAndCopiesKeepWhatTheyHeld)
{
    std::mt19937 random (7);
    std::uniform_int_distribution<int64_t> slot (-700, 700), op (0, 9);
    std::uniform_real_distribution<float> level (0.0f, 1.0f);

    yb::SlotLevels store;
    std::map<int64_t, float> reference;
    std::vector<std::pair<yb::SlotLevels, std::map<int64_t, float>>> copies;

    for (int step = 0; step < 20000; ++step)
    {
        const auto s = slot (random);
        const auto kind = op (random);
        if (kind < 6)
        {
            const auto l = level (random);
            const auto raised = store.raise (s, l);
            const auto found = reference.find (s);
            const auto rises = found == reference.end() || found->second < l;
            ASSERT_EQ (raised, rises) << "step " << step;
            if (rises)
                reference[s] = l;
        }
        else if (kind < 8)
        {
            const auto l = level (random);
            store.set (s, l);
            reference[s] = l;
        }
        else if (kind == 8 && step % 50 == 0)
        {
            const auto last = s + (int64_t) (random() % 900);
            store.keepOnly (s, last);
            std::erase_if (reference, [&] (const auto& e) { return e.first < s || e.first > last; });
        }
        else if (step % 400 == 0)
        {
            copies.emplace_back (store, reference);
        }

        ASSERT_EQ (store.size(), reference.size()) << "step " << step;
        ASSERT_EQ (store.at (s), reference.count (s) ? std::optional (reference[s]) : std::nullopt);
        if (step % 97 == 0)
        {
            ASSERT_EQ (levels (store), reference) << "step " << step;
            const auto from = slot (random);
            const auto bound = store.lower_bound (from);
            const auto expected = reference.lower_bound (from);
            ASSERT_EQ (bound == store.end(), expected == reference.end());
            if (expected != reference.end())
                ASSERT_EQ (bound->first, expected->first);
            if (! reference.empty())
                ASSERT_EQ (store.lastSlot(), reference.rbegin()->first);
        }
    }

    for (const auto& [copy, held] : copies)
        EXPECT_EQ (levels (copy), held);

    // A level that is no number is silence, counted and dropped like any.
    yb::SlotLevels odd;
    odd.set (5, std::nanf (""));
    EXPECT_TRUE (odd.raise (6, std::nanf ("")));
    EXPECT_EQ (levels (odd), (std::map<int64_t, float> { { 5, 0.0f }, { 6, 0.0f } }));
    odd.keepOnly (7, 9);
    EXPECT_TRUE (odd.empty());
    EXPECT_EQ (odd.begin(), odd.end());
}

// The slots a view must redraw: those that rose, appeared or went since the
// view drew the timeline, and only those.
TEST (WaveformTimelineChanges, NameTheSlotsThatRoseAppearedOrWentSinceTheyWereForgotten)
{
    struct Case
    {
        const char* name;
        std::function<void (yb::WaveformTimeline&)> change;
        int64_t first, last; // first > last: no change
    };
    const Case cases[] {
        { "nothing", [] (yb::WaveformTimeline&) {}, 1, 0 },
        { "new slots after the last", [] (yb::WaveformTimeline& t) { t.raise (20, 23, 0.2f); }, 20, 23 },
        { "a slot in the middle rises", [] (yb::WaveformTimeline& t) { t.raise (12, 12, 0.9f); }, 12, 12 },
        { "audio no louder than what is there", [] (yb::WaveformTimeline& t) { t.raise (10, 19, 0.5f); }, 1, 0 },
        { "levels below the quietest", [] (yb::WaveformTimeline& t) { t.quietest = 0.3f; t.raise (30, 31, 0.2f); }, 1, 0 },
        { "slots dropped at both ends", [] (yb::WaveformTimeline& t) { t.keepOnly (12, 17); }, 10, 19 },
        { "nothing dropped", [] (yb::WaveformTimeline& t) { t.keepOnly (0, 100); }, 1, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        yb::WaveformTimeline timeline;
        timeline.raise (10, 19, 0.5f);
        timeline.forgetChanges();
        c.change (timeline);
        if (c.first > c.last)
        {
            EXPECT_FALSE (timeline.changed.any());
            continue;
        }
        ASSERT_TRUE (timeline.changed.any());
        EXPECT_EQ (timeline.changed.first, c.first);
        EXPECT_EQ (timeline.changed.last, c.last);
    }

    // A timeline no view was told about, such as one started afresh by an
    // assignment, has changed everywhere.
    yb::WaveformTimeline drawn;
    drawn.forgetChanges();
    drawn = yb::WaveformTimeline();
    EXPECT_TRUE (drawn.changed.any());
    EXPECT_LE (drawn.changed.first, -(int64_t) 1e15);
    EXPECT_GE (drawn.changed.last, (int64_t) 1e15);
}
