/*
 * Pure arithmetic that turns a model and a pixel size into layout, keeping no state between calls.
 * Horizontally, the bar length and the view's width make a Timeline, which the level columns and
 * the paging both measure with. Vertically, the lanes' natural height and the tracks' allowance
 * set the band's height, and the room left under the band comes back to rows() as the visible
 * height. An allowance is zero or negative and is added to a height.
 */
#include "ui/SongGeometry.h"

#include <algorithm>
#include <cmath>

#include "takes/TakeLane.h"

namespace yb::song
{
namespace
{
constexpr int narrowBars = 16;
constexpr int narrowLead = 5;
constexpr int pixelsPerBar = 41;
constexpr int mostBars = 64;
constexpr int naturalRowHeight = 72;
// The header and two natural rows: 28 + 2 * 72.
constexpr int leastNaturalLanes = 172;
constexpr int smallestRow = 44;
constexpr int tallestRow = 120;
// A placeholder shorter than this would not hold its caption: it keeps the
// smallest row instead.
constexpr int placeholderFrom = 73;
constexpr float loudestDrawn = 0.85f;
constexpr float mostGain = 4.0f;
constexpr double barEpsilon = 0.000001;

// Where a pass row's parent take ends in the lanes, going back from its
// newest lane: the index of the take's oldest lane.
int oldestLaneOfTake (const std::vector<std::shared_ptr<const TakeLane>>& lanes, int newest)
{
    auto oldest = newest;
    // Finds a whole take only if its lanes lie side by side. The test for index 0 must come first,
    // as the next one reads the lane before.
    while (oldest > 0 && lanes[(size_t) oldest - 1]->take == lanes[(size_t) newest]->take)
        --oldest;
    return oldest;
}

void giveHeights (std::vector<Row>& out, int rowHeight, int visibleHeight, int allowance)
{
    const auto passRows = (int) std::count_if (out.begin(), out.end(), [] (const Row& r) { return r.kind == Row::pass; });
    // Still includes the lanes' header, which is taken off below. With 400 visible, an allowance
    // of -28 and three folded takes, avail is 372 and each row gets (372 - 28) / 3 = 114. Rows
    // held at the smallest height can add up to more than is visible.
    const auto avail = visibleHeight - passRowHeight * passRows + allowance;
    // At least 1 where it divides, since only a row that is not a pass gets there.
    const auto shared = (int) out.size() - passRows;

    for (auto& row : out)
    {
        if (row.kind == Row::pass)
            row.height = passRowHeight;
        else if (rowHeight > 0)
            row.height = rowHeight;
        else if (row.kind == Row::placeholder)
            row.height = avail >= placeholderFrom ? avail - lanesHeader : smallestRow;
        else
            row.height = std::clamp ((avail - lanesHeader) / shared, smallestRow, tallestRow);
    }

    auto y = lanesHeader;
    for (auto& row : out)
    {
        row.y = y;
        y += row.height;
    }
}
} // namespace

double barLength (int numerator, int denominator)
{
    if (numerator <= 0 || denominator <= 0)
        return 4.0;
    // 6/8 gives 3 quarter notes, 4/4 gives 4.
    return numerator * 4.0 / denominator;
}

int barOf (double position, double barLen)
{
    // The epsilon keeps a position rounded to just under a bar line in the bar that starts there:
    // 7.9999999 in bars of 4 is bar 3, not 2. Positions before zero give bar 0 or less.
    const auto bar = std::floor (position / barLen + barEpsilon) + 1.0;
    // Positions come from the producer and the engine: far-off or broken
    // ones still name a bar an int holds.
    if (! std::isfinite (bar))
        return 1;
    return (int) std::clamp (bar, -1.0e9, 1.0e9);
}

int barsShown (int width)
{
    if (width < wideFrom)
        return narrowBars;
    // At 796 wide this gives 656 / 41 = 16 bars, so the count does not jump where the narrow
    // layout ends.
    return std::min ((width - timelineLeft) / pixelsPerBar, mostBars);
}

Timeline::Timeline (int w, double length, double start)
    : width (w), bars (barsShown (w)), barLen (length), viewStart (start)
{
}

double Timeline::x (double position) const
{
    return timelineLeft + (width - timelineLeft) * (position - viewStart) / span();
}

double Timeline::positionAt (double px) const
{
    return viewStart + (px - timelineLeft) * span() / (width - timelineLeft);
}

std::vector<Column> columns (const Timeline& t, double fromX, double toX)
{
    std::vector<Column> out;
    const auto first = timelineLeft + 1;
    // Rounds up to the fixed grid, so a partial redraw puts its columns where a full one does:
    // fromX 151 starts at k = 4, x 153.
    const auto k = std::max (0, (int) std::ceil ((fromX - first) / columnStep));
    const auto end = std::min (toX, (double) t.width);
    const auto slotOf = [&] (int px)
    {
        return t.positionAt (px) * WaveformTimeline::slotsPerQuarterNote;
    };

    for (auto x = first + columnStep * k; x < end; x += columnStep)
    {
        const auto from = std::floor (slotOf (x));
        // The same sum gives the next column's start, so neighbouring columns leave no slot out
        // between them.
        const auto to = std::floor (slotOf (x + columnStep));
        if (! WaveformTimeline::holds (from / WaveformTimeline::slotsPerQuarterNote)
            || ! WaveformTimeline::holds (to / WaveformTimeline::slotsPerQuarterNote))
            continue;
        // Zoomed in past a slot a column, each column still reads its slot.
        out.push_back ({ x, (int64_t) from, std::max ((int64_t) to, (int64_t) from + 1) });
    }
    return out;
}

double pagedViewStart (const ArtistModel& m, int width, double viewStart)
{
    const auto barLen = barLength (m.numerator, m.denominator);
    const Timeline t (width, barLen, viewStart);
    const auto listening = m.listenPos >= 0.0 && ! m.beatPlaying;
    const auto p = listening ? m.listenPos : m.beatPlaying ? m.recordPosition : m.position;
    // The last bar shown already counts as outside: 16 bars of 4 from 0 page once the position
    // passes 60, not 64.
    const auto outside = p < viewStart || p > viewStart + (t.bars - 1) * barLen;

    if (! (listening || m.beatPlaying || outside))
        return viewStart;

    const auto lead = width < wideFrom ? narrowLead : t.bars * 5 / 16;
    // Moves by whole bars and never before zero. Position 40 in bars of 4 is bar 11; with a lead
    // of 5 the view starts at 4 * 5 = 20.
    return barLen * std::max (0, barOf (p, barLen) - 1 - lead);
}

int tracksAllowance (int trackCount, bool open)
{
    if (trackCount <= 0)
        return 0;
    return open ? -(trackRowHeight * trackCount + foldHeight) : -foldHeight;
}

std::vector<Row> rows (const ArtistModel& m, const std::set<int>& expanded, int rowHeight, int visibleHeight,
                       int allowance)
{
    const auto& lanes = m.takeLanes;
    std::vector<Row> out;

    // Once the newest lane belongs to the take being recorded, its own take row replaces this one.
    if (m.recording && (lanes.empty() || lanes.back()->take != m.takeNumber))
        out.push_back ({ Row::armed });

    for (auto newest = (int) lanes.size() - 1; newest >= 0;)
    {
        const auto oldest = oldestLaneOfTake (lanes, newest);
        const auto passes = newest - oldest + 1;
        out.push_back ({ Row::take, newest, passes });

        // The newest lane appears twice in an unfolded take, as the take row and as its first
        // pass.
        if (passes > 1 && expanded.count (lanes[(size_t) newest]->take) > 0)
            for (auto lane = newest; lane >= oldest; --lane)
                out.push_back ({ Row::pass, lane });

        newest = oldest - 1;
    }

    // Keeps the result from ever being empty, which naturalLanesHeight relies on when it reads the
    // last row.
    if (out.empty())
        out.push_back ({ Row::placeholder });

    giveHeights (out, rowHeight, visibleHeight, allowance);
    return out;
}

int bandHeight (int height, int naturalLanesHeight, int allowance)
{
    return std::clamp (height - bandTop - naturalLanesHeight + allowance, smallestBand, tallestBand);
}

int naturalLanesHeight (const ArtistModel& m, const std::set<int>& expanded)
{
    // A fixed row height makes the visible height irrelevant, so the band can be sized before the
    // lanes' room is known.
    const auto natural = rows (m, expanded, naturalRowHeight, 0, 0);
    return std::max (natural.back().y + natural.back().height, leastNaturalLanes);
}

juce::String takeName (int take)
{
    return "Take " + juce::String (take).paddedLeft ('0', 2);
}

float laneGain (const TakeLane& lane)
{
    // The checks run before front() and slotAt() use these values.
    if (lane.parts.empty() || ! WaveformTimeline::holds (lane.parts.front().start)
        || ! WaveformTimeline::holds (lane.end))
        return 1.0f;

    const auto& slots = lane.wave.slots;
    const auto last = WaveformTimeline::slotAt (lane.end);
    float loudest = 0.0f;
    for (auto it = slots.lower_bound (WaveformTimeline::slotAt (lane.parts.front().start));
         it != slots.end() && it->first <= last; ++it)
        loudest = std::max (loudest, it->second);

    if (loudest <= 0.0f)
        return 1.0f;
    // A peak of 0.5 gives 1.7; 0.1 would give 8.5 and stops at 4. Peaks above 0.85 keep a gain of
    // 1, so levels are never drawn lower.
    return std::clamp (loudestDrawn / loudest, 1.0f, mostGain);
}
} // namespace yb::song
