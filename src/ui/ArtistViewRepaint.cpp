// What the view repaints after a new model: nothing when the model is the one
// already shown, only the areas that show the few values that change from
// tick to tick (levels, positions, counters) when those alone changed, and the
// whole view for anything else. Twenty models a second mostly equal to the
// last would otherwise redraw every text of the window twenty times a second.

#include "ui/ArtistView.h"

#include "ui/ArtistTexts.h"

#include <array>

namespace yb
{
namespace
{
enum Area
{
    header = 1,
    band = 2,
    transportRow = 4,
    footer = 8,
};

// The rows of the session screen, as its paint functions draw them.
constexpr int bandTop = ArtistView::headerHeight;
constexpr int transportTop = 110;
constexpr int songAreaTop = ArtistView::songViewTop;
constexpr int footerHeight = 34;

// Every row that shows text may show a hot value; the rows' texts decide.
constexpr int textRows = header | band | transportRow | footer;

template <typename T>
struct Hot
{
    T ArtistModel::*field;
    int areas; // on the session screen; the join screen shows none of them
};

constexpr std::array hotLevels { Hot<float> { &ArtistModel::micLevel, textRows }, Hot<float> { &ArtistModel::voiceLevel, textRows } };

// The song view below the rows redraws what it shows of the positions (its
// markers, and the timelines drawn on as they move) itself.
constexpr std::array hotTimes { Hot<double> { &ArtistModel::position, textRows },
                                Hot<double> { &ArtistModel::recordPosition, textRows },
                                Hot<double> { &ArtistModel::takeSeconds, textRows },
                                Hot<double> { &ArtistModel::beatDelaySeconds, textRows },
                                Hot<double> { &ArtistModel::listenPos, textRows } };

constexpr std::array hotCounts { Hot<int> { &ArtistModel::connectionLevel, textRows },
                                 Hot<int> { &ArtistModel::piecesToGo, textRows },
                                 Hot<int> { &ArtistModel::takesSent, textRows },
                                 Hot<int> { &ArtistModel::takePiecesSent, textRows } };

// What only the song view shows; it redraws what changed of them itself, the
// take being recorded and the producer's tracks' levels a little every tick.
void takeBackSongViews (ArtistModel& rest, const ArtistModel& before)
{
    rest.mainMix = before.mainMix;
    rest.takeLanes = before.takeLanes;
    rest.listenIndex = before.listenIndex;
    rest.tracks = before.tracks;
    rest.trackActivity = before.trackActivity;
}

// Moves each changed hot value of `rest` back to its value in `before`,
// collecting the areas that show it.
template <typename T, size_t n>
int takeBackHot (const std::array<Hot<T>, n>& hot, ArtistModel& rest, const ArtistModel& before)
{
    int areas = 0;
    for (const auto& h : hot)
        if (rest.*h.field != before.*h.field)
        {
            areas |= h.areas;
            rest.*h.field = before.*h.field;
        }
    return areas;
}
} // namespace

void ArtistView::repaintChanged (const ArtistModel& before)
{
    if (model == before)
        return;

    auto rest = model;
    auto areas = takeBackHot (hotLevels, rest, before);
    areas |= takeBackHot (hotTimes, rest, before);
    areas |= takeBackHot (hotCounts, rest, before);
    takeBackSongViews (rest, before);

    if (! (rest == before))
    {
        repaint();
        return;
    }

    if (! model.inSession)
        return;

    // A row whose texts come out the same needs no redrawing, however its
    // inputs moved: the position moves every tick, the bar it names rarely.
    const auto bandBefore = bandTexts (before), bandNow = bandTexts (model);
    if (bandBefore.title == bandNow.title && bandBefore.subtitle == bandNow.subtitle && before.micLevel == model.micLevel
        && before.voiceLevel == model.voiceLevel)
        areas &= ~band;
    if (transportLine (before) == transportLine (model))
        areas &= ~transportRow;
    if (connectionLine (before) == connectionLine (model) && before.connectionLevel == model.connectionLevel
        && headerTitle (before) == headerTitle (model) && callPillText (before) == callPillText (model))
        areas &= ~header;
    const auto footerBefore = footerLine (before), footerNow = footerLine (model);
    if (footerBefore.text == footerNow.text && footerBefore.flagged == footerNow.flagged)
        areas &= ~footer;

    const auto w = getWidth();
    const auto h = getHeight();
    if ((areas & header) != 0)
        repaint (0, 0, w, bandTop);
    if ((areas & band) != 0)
        repaint (0, bandTop, w, transportTop - bandTop);
    if ((areas & transportRow) != 0)
        repaint (0, transportTop, w, songAreaTop - transportTop);
    if ((areas & footer) != 0)
        repaint (0, h - footerHeight, w, footerHeight);
}
} // namespace yb
