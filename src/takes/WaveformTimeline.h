#pragma once
// Peak levels along the musical timeline, one per 1/24 of a quarter note, for
// drawing the beat, the takes and the producer's tracks. Message thread only.

#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>

namespace yb
{
// Levels by slot, in order, each slot at most once. Kept in pages of
// consecutive slots that copies share until one of them writes to a page:
// the lane of a take being recorded is copied for the view on every piece,
// which then costs a pointer a page, and a session's hours of levels take
// four bytes a slot.
class SlotLevels
{
    static constexpr int pageSlots = 256;

    // A slot holds no level while negative.
    struct Page
    {
        std::array<float, pageSlots> levels;
        int stored = 0;
    };
    using Pages = std::map<int64_t, std::shared_ptr<Page>>;

public:
    struct Entry
    {
        int64_t first = 0;   // the slot
        float second = 0.0f; // its level
    };

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = const Entry*;
        using reference = const Entry&;

        const_iterator() = default;
        reference operator*() const { return entry; }
        pointer operator->() const { return &entry; }
        const_iterator& operator++();
        bool operator== (const const_iterator& other) const { return page == other.page && index == other.index; }

    private:
        friend class SlotLevels;
        const_iterator (Pages::const_iterator at, Pages::const_iterator end, int from);
        void settle();

        Pages::const_iterator page, pagesEnd;
        int index = 0;
        Entry entry;
    };

    const_iterator begin() const { return { pages.begin(), pages.end(), 0 }; }
    const_iterator end() const { return { pages.end(), pages.end(), 0 }; }
    // The first entry at or after the slot.
    const_iterator lower_bound (int64_t slot) const;

    std::optional<float> at (int64_t slot) const;
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    // The last slot stored; only when not empty.
    int64_t lastSlot() const;

    // Stores the level when the slot has none or a lower one; true when it did.
    bool raise (int64_t slot, float level);
    // Stores the level whatever the slot held; one below 0 or not a number
    // is stored as 0.
    void set (int64_t slot, float level);
    // Drops every slot before first, and every one after last.
    void keepOnly (int64_t first, int64_t last);

private:
    Page& writable (int64_t page);
    void clear (int64_t page, int fromIndex, int toIndex);
    static int64_t pageOf (int64_t slot);
    static int indexOf (int64_t slot);

    Pages pages;
    size_t count = 0;
};

struct WaveformTimeline
{
    static constexpr int slotsPerQuarterNote = 24;

    // Positions further from 0 than this (quarter notes, some ten thousand
    // years at 120 bpm) come from no real song: audio said to lie there, or
    // to reach there, is not drawn. Slots stay far inside int64 and doubles
    // still tell neighbouring slots apart.
    static constexpr double farthest = 1.0e12;

    // The producer's track rows leave out levels below this; their timelines
    // do not keep them.
    static constexpr float quietestTrackLevel = 0.06f;

    // Folds the audio's peaks into the slots it covers, from `position` on:
    // sample i lies at position + i × quarterNotesPerSample. Nothing is
    // stored when a position is not finite or lies beyond `farthest`.
    void add (double position, double quarterNotesPerSample, const float* const* channels, int numChannels,
              int numSamples);

    // Every slot from first to last (inclusive) rises to at least level.
    void raise (int64_t first, int64_t last, float level);

    // Drops every slot outside first to last (inclusive).
    void keepOnly (int64_t first, int64_t last);

    // Slot n covers positions [n / 24, (n + 1) / 24) in quarter notes. Only
    // for positions that `holds`.
    static int64_t slotAt (double position);
    static bool holds (double position);

    SlotLevels slots;

    // The slots whose level changed (rose, appeared or went) since
    // forgetChanges(), first to last inclusive, so that a view which drew
    // the timeline as it stood then redraws only those. A timeline never
    // told to forget counts as changed everywhere.
    struct Changes
    {
        int64_t first = std::numeric_limits<int64_t>::min();
        int64_t last = std::numeric_limits<int64_t>::max();

        bool any() const { return first <= last; }
    };
    Changes changed;
    void forgetChanges() { changed = { std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min() }; }

    // Levels below this are not stored: the view would not draw them.
    float quietest = 0.0f;

private:
    void keepPeak (int64_t slot, float peak);
    void noteChange (int64_t slot);
};
} // namespace yb
