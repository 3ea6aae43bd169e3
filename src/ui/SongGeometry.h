#pragma once
// The song view's numbers: how many bars a width shows, where a position
// lies, the rows of the take lanes and how tall the main-mix band is. Plain
// functions of the model and the view's size, so that the view and its
// tests reckon alike. Any thread.

#include <set>
#include <vector>

#include "ui/ArtistModel.h"

namespace yb::song
{
// The timeline runs from here to the right edge; the column left of it
// holds the labels.
inline constexpr int timelineLeft = 140;
// Level bars are this far apart, from timelineLeft + 1.
inline constexpr int columnStep = 3;
// The main-mix band's top and its height's bounds.
inline constexpr int bandTop = 78;
inline constexpr int smallestBand = 64;
inline constexpr int tallestBand = 180;
// The lanes' header, a pass row, a track row and the tracks' fold.
inline constexpr int lanesHeader = 28;
inline constexpr int passRowHeight = 40;
inline constexpr int trackRowHeight = 26;
inline constexpr int foldHeight = 28;
// Narrower than this, the timeline shows 16 bars and leads by 5.
inline constexpr int wideFrom = 796;

// Quarter notes per bar.
double barLength (int numerator, int denominator);
// The bar a position lies in, counted from 1.
int barOf (double position, double barLen);

// The bars a view this wide shows.
int barsShown (int width);

// Where the timeline stands: the view's width, the bars it shows and the
// position at its left edge.
struct Timeline
{
    Timeline (int width, double barLen, double viewStart);

    double x (double position) const;
    double positionAt (double x) const;
    // The quarter notes the whole width shows.
    double span() const { return barLen * bars; }

    int width;
    int bars;
    double barLen;
    double viewStart;
};

// The level columns from fromX to toX (and not past the width): their x and
// the slots each covers, [first, last).
struct Column
{
    int x;
    int64_t first;
    int64_t last;
};
std::vector<Column> columns (const Timeline& t, double fromX, double toX);

// The timeline's left edge after a new model: it pages so that the followed
// position stays about a third into the window while listening or playing,
// and whenever that position has left the window.
double pagedViewStart (const ArtistModel& m, int width, double viewStart);

// One row of the take lanes.
struct Row
{
    enum Kind
    {
        armed = 0,       // a take records, before its first piece
        placeholder = 1, // no takes yet
        take = 2,        // a take: its newest lane, with its number of passes
        pass = 3,        // one pass of an unfolded take
    };

    int kind = placeholder;
    int index = -1; // the lane in the model's takeLanes
    int passes = 0;
    int y = 0;
    int height = 0;

    bool operator== (const Row&) const = default;
};

// What the producer's tracks take from the lanes' height: nothing without
// tracks, the fold alone while it is closed, the fold and a row a track open.
int tracksAllowance (int trackCount, bool open);

// The rows newest first. With rowHeight 0 the rows share the visible height
// (less the pass rows and what the tracks take); otherwise each row is that
// high.
std::vector<Row> rows (const ArtistModel& m, const std::set<int>& expanded, int rowHeight, int visibleHeight,
                       int allowance);

// The lanes' height with every take row 72 high, at least 172: what the
// band leaves them room for.
int naturalLanesHeight (const ArtistModel& m, const std::set<int>& expanded);

// The main-mix band's height for a song view this high, with the lanes'
// natural height and what the tracks take.
int bandHeight (int height, int naturalLanesHeight, int allowance);

// A take's name as the lanes show it: "Take 07".
juce::String takeName (int take);

// The gain a lane's levels are drawn with: its loudest peak reaches 0.85 of
// the row, but nothing is drawn more than four times louder than it is.
float laneGain (const TakeLane& lane);
} // namespace yb::song
