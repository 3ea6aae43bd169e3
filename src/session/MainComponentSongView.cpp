// What the song view shows of the producer's tracks: a list of its own for
// each change, so that the view never reads a list the producer's next
// track state changes under it.

#include "session/MainComponent.h"

namespace
{
// The tracks as the view shows them: their levels are drawn from the
// activity timelines, so a new level alone, which comes with nearly every
// track state, needs no new list (and no redrawing of the view).
bool sameTracks (const std::vector<yb::TrackInfo>& a, const std::vector<yb::TrackInfo>& b)
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const yb::TrackInfo& x, const yb::TrackInfo& y)
    {
        return x.index == y.index && x.name == y.name && x.colour == y.colour && x.muted == y.muted
            && x.extra == y.extra;
    });
}

bool sameActivity (const yb::ArtistModel::TrackActivity& shown,
                   const std::map<juce::String, std::shared_ptr<yb::WaveformTimeline>>& activity)
{
    return std::equal (shown.begin(), shown.end(), activity.begin(), activity.end(),
                       [] (const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; });
}
} // namespace

void MainComponent::fillTracks (yb::ArtistModel& m)
{
    const auto& tracks = live.trackState.tracks;
    if (memory.tracks == nullptr || ! sameTracks (*memory.tracks, tracks))
        memory.tracks = std::make_shared<const std::vector<yb::TrackInfo>> (tracks);

    if (memory.trackActivity == nullptr || ! sameActivity (*memory.trackActivity, live.activity))
        memory.trackActivity = std::make_shared<const yb::ArtistModel::TrackActivity> (live.activity.begin(),
                                                                                      live.activity.end());
    m.tracks = memory.tracks;
    m.trackActivity = memory.trackActivity;
}
