// What the view repaints after a new model: nothing when the model is the one
// already shown, only the areas that show the few values that change from
// tick to tick (levels, positions, counters) when those alone changed, and the
// whole view for anything else. Twenty models a second mostly equal to the
// last would otherwise redraw every text of the window twenty times a second.

#include "ui/ArtistView.h"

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
    songArea = 8,
    footer = 16,
};

// The rows of the session screen, as its paint functions draw them.
constexpr int bandTop = ArtistView::headerHeight;
constexpr int transportTop = 110;
constexpr int songAreaTop = 207;
constexpr int footerHeight = 34;

template <typename T>
struct Hot
{
    T ArtistModel::*field;
    int areas; // on the session screen; the join screen shows none of them
};

constexpr std::array hotLevels { Hot<float> { &ArtistModel::micLevel, band }, Hot<float> { &ArtistModel::voiceLevel, band } };

constexpr std::array hotTimes { Hot<double> { &ArtistModel::position, band | transportRow | songArea },
                                Hot<double> { &ArtistModel::recordPosition, band | songArea },
                                Hot<double> { &ArtistModel::takeSeconds, band | songArea },
                                Hot<double> { &ArtistModel::beatDelaySeconds, header },
                                Hot<double> { &ArtistModel::listenPos, songArea } };

constexpr std::array hotCounts { Hot<int> { &ArtistModel::connectionLevel, header },
                                 Hot<int> { &ArtistModel::piecesToGo, footer },
                                 Hot<int> { &ArtistModel::takesSent, footer },
                                 Hot<int> { &ArtistModel::takePiecesSent, footer } };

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

    if (! (rest == before))
    {
        repaint();
        return;
    }

    if (! model.inSession)
        return;

    const auto w = getWidth();
    const auto h = getHeight();
    if ((areas & header) != 0)
        repaint (0, 0, w, bandTop);
    if ((areas & band) != 0)
        repaint (0, bandTop, w, transportTop - bandTop);
    if ((areas & transportRow) != 0)
        repaint (0, transportTop, w, songAreaTop - transportTop);
    if ((areas & songArea) != 0)
        repaint (0, songAreaTop, w, h - footerHeight - songAreaTop);
    if ((areas & footer) != 0)
        repaint (0, h - footerHeight, w, footerHeight);
}
} // namespace yb
