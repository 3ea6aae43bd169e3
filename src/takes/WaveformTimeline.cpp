/*
 * Reduces audio to peak levels per slot of 1/24 quarter note and tracks the range of slots that
 * changed. Audio enters through add, which splits it into runs of samples sharing a slot; each
 * run's peak goes through keepPeak to SlotLevels::raise, so on this path a level can rise but not
 * fall. SlotLevels stores levels in pages of 256 that copies may share, and duplicates a shared
 * page before writing to it. A page stays in the map only while it holds a level, which lastSlot
 * relies on.
 */
#include "takes/WaveformTimeline.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace yb
{
namespace
{
// A level that is no number counts as silence: stored as such, it would
// read as an empty slot that is still counted.
float levelOf (float level)
{
    return level >= 0.0f ? level : 0.0f;
}
} // namespace

// Adding 1 before dividing keeps slot -256 in page -1: 255 / 256 is 0, which gives -1. Slot -257
// gives page -2.
int64_t SlotLevels::pageOf (int64_t slot)
{
    // Rounds down, negative slots too.
    return slot >= 0 ? slot / pageSlots : -((-(slot + 1)) / pageSlots) - 1;
}

int SlotLevels::indexOf (int64_t slot)
{
    // Stays within 0 to 255 because the page is rounded down: slot -1 lies in page -1, so its
    // index is -1 + 256 = 255.
    return (int) (slot - pageOf (slot) * pageSlots);
}

SlotLevels::const_iterator::const_iterator (Pages::const_iterator at, Pages::const_iterator end, int from)
    : page (at), pagesEnd (end), index (from)
{
    settle();
}

void SlotLevels::const_iterator::settle()
{
    for (; page != pagesEnd; ++page, index = 0)
        for (; index < pageSlots; ++index)
            if (const auto level = page->second->levels[(size_t) index]; level >= 0.0f)
            {
                entry = { page->first * pageSlots + index, level };
                return;
            }
    // Equality compares the index as well, and end() has index 0, so an iterator that ran out must
    // match it.
    index = 0;
}

SlotLevels::const_iterator& SlotLevels::const_iterator::operator++()
{
    // This may reach 256, one past the page; settle then finds nothing left there and goes on to
    // the next page.
    ++index;
    settle();
    return *this;
}

SlotLevels::const_iterator SlotLevels::lower_bound (int64_t slot) const
{
    const auto found = pages.lower_bound (pageOf (slot));
    // With only pages 0 and 2 stored, slot 300 belongs to page 1, so the search lands on page 2
    // and starts at its first slot, 512.
    if (found == pages.end() || found->first != pageOf (slot))
        return { found, pages.end(), 0 };
    return { found, pages.end(), indexOf (slot) };
}

std::optional<float> SlotLevels::at (int64_t slot) const
{
    const auto found = pages.find (pageOf (slot));
    if (found == pages.end())
        return std::nullopt;
    const auto level = found->second->levels[(size_t) indexOf (slot)];
    return level >= 0.0f ? std::optional (level) : std::nullopt;
}

int64_t SlotLevels::lastSlot() const
{
    // Needs at least one page. The scan stops at index 0 without testing it, since a page in the
    // map holds some level.
    const auto& [number, page] = *pages.rbegin();
    auto index = pageSlots - 1;
    while (index > 0 && page->levels[(size_t) index] < 0.0f)
        --index;
    return number * pageSlots + index;
}

SlotLevels::Page& SlotLevels::writable (int64_t number)
{
    auto& page = pages[number];
    if (page == nullptr)
    {
        page = std::make_shared<Page>();
        page->levels.fill (-1.0f);
    }
    // A page another copy still shares is copied before it is written.
    else if (page.use_count() > 1)
    {
        page = std::make_shared<Page> (*page);
    }
    return *page;
}

bool SlotLevels::raise (int64_t slot, float level)
{
    level = levelOf (level);
    // An equal level is no change, and leaving here avoids duplicating a shared page for nothing.
    if (const auto held = at (slot); held.has_value() && *held >= level)
        return false;
    set (slot, level);
    return true;
}

void SlotLevels::set (int64_t slot, float level)
{
    auto& page = writable (pageOf (slot));
    auto& stored = page.levels[(size_t) indexOf (slot)];
    // Overwriting a held level must leave both counts alone; only filling an empty slot adds to
    // them.
    if (stored < 0.0f)
    {
        ++count;
        ++page.stored;
    }
    stored = levelOf (level);
}

// Empties the page's slots [fromIndex, toIndex), and drops the page once
// none is left.
void SlotLevels::clear (int64_t number, int fromIndex, int toIndex)
{
    auto& page = writable (number);
    for (auto i = fromIndex; i < toIndex; ++i)
        if (auto& level = page.levels[(size_t) i]; level >= 0.0f)
        {
            level = -1.0f;
            --page.stored;
            --count;
        }
    if (page.stored == 0)
        pages.erase (number);
}

void SlotLevels::keepOnly (int64_t first, int64_t last)
{
    if (pages.empty())
        return;

    const auto firstPage = pageOf (first);
    // Whole pages go by their stored count without being made writable, so a shared page is not
    // duplicated just to be dropped.
    while (! pages.empty() && pages.begin()->first < firstPage)
    {
        count -= (size_t) pages.begin()->second->stored;
        pages.erase (pages.begin());
    }
    // With first at 300, page 1 loses indices 0 to 43, which are slots 256 to 299.
    if (pages.count (firstPage) > 0)
        clear (firstPage, 0, indexOf (first));

    const auto lastPage = pageOf (last);
    while (! pages.empty() && pages.rbegin()->first > lastPage)
    {
        count -= (size_t) pages.rbegin()->second->stored;
        pages.erase (std::prev (pages.end()));
    }
    if (pages.count (lastPage) > 0)
        clear (lastPage, indexOf (last) + 1, pageSlots);
}

int64_t WaveformTimeline::slotAt (double position)
{
    return (int64_t) std::floor (slotsPerQuarterNote * position);
}

bool WaveformTimeline::holds (double position)
{
    return std::isfinite (position) && std::abs (position) <= farthest;
}

void WaveformTimeline::add (double position, double quarterNotesPerSample, const float* const* channels,
                            int numChannels, int numSamples)
{
    // Positions run in a straight line, so checking the first and last sample covers those
    // between.
    if (numSamples <= 0 || ! holds (position) || ! holds (position + (numSamples - 1) * quarterNotesPerSample))
        return;

    const auto q = quarterNotesPerSample;
    const auto slotOf = [&] (int i) { return slotAt (position + i * q); };

    const auto peakOf = [&] (int from, int to)
    {
        float peak = 0.0f;
        for (int c = 0; c < numChannels; ++c)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (channels[c] + from, to - from);
            peak = std::max ({ peak, -range.getStart(), range.getEnd() });
        }
        return peak;
    };

    // The samples of one slot follow each other: each run of them is
    // scanned at once. Where a run ends is worked out, then checked against
    // each sample's own slot, so every sample falls in the slot its own
    // position gives, as a walk sample by sample would put it.
    for (int i = 0; i < numSamples;)
    {
        const auto slot = slotOf (i);
        int end = i + 1;

        if (q > 0.0)
        {
            // The first sample at or past the slot's end: from position 0 with q = 0.001, slot 0
            // ends at 1/24, 41.67 samples on, so the guess is 42.
            auto guess = std::ceil (((double) (slot + 1) / slotsPerQuarterNote - position) / q);
            if (! (guess > i + 1.0))
                guess = i + 1.0;
            // Limited while still a double, as a tiny q can give a guess too large for an int.
            end = (int) std::min (guess, (double) numSamples);

            while (end > i + 1 && slotOf (end - 1) != slot)
                --end;
        }

        // Extends a guess that fell short, and finds the whole run alone when q is zero or
        // negative.
        while (end < numSamples && slotOf (end) == slot)
            ++end;

        keepPeak (slot, peakOf (i, end));
        i = end;
    }
}

void WaveformTimeline::raise (int64_t first, int64_t last, float level)
{
    for (auto slot = first; slot <= last; ++slot)
        keepPeak (slot, level);
}

void WaveformTimeline::keepPeak (int64_t slot, float peak)
{
    // With quietest at 0, silence is stored as level 0, which is not the same as an empty slot.
    if (peak >= quietest && slots.raise (slot, peak))
        noteChange (slot);
}

void WaveformTimeline::noteChange (int64_t slot)
{
    // One range covers all changes, so after slots 10 and 50 change, those between count as
    // changed too.
    changed.first = std::min (changed.first, slot);
    changed.last = std::max (changed.last, slot);
}

void WaveformTimeline::keepOnly (int64_t first, int64_t last)
{
    if (slots.empty())
        return;

    // What goes lies between the ends as they were and the kept range.
    const auto firstBefore = slots.begin()->first;
    // Both ends must be read before the slots are dropped, and lastSlot needs the check for empty
    // above.
    const auto lastBefore = slots.lastSlot();
    slots.keepOnly (first, last);

    if (firstBefore < first)
    {
        noteChange (firstBefore);
        // With levels in 10 to 20, keeping 15 to 30 marks 10 to 14. Keeping 50 to 60 drops them
        // all, and the minimum ends the range at 20 rather than 49.
        noteChange (std::min (first - 1, lastBefore));
    }
    if (lastBefore > last)
    {
        noteChange (std::max (last + 1, firstBefore));
        noteChange (lastBefore);
    }
}
} // namespace yb
