#pragma once
// Take lanes, tracks and levels for the song view's tests: a small session
// whose lanes the model points into, as the controller's do.

#include <deque>
#include <memory>

#include "takes/TakeLane.h"
#include "ui/ArtistModel.h"

namespace yb::test
{
// A level timeline holding `level` from `from` to `to` (quarter notes).
inline WaveformTimeline levelsBetween (double from, double to, float level)
{
    WaveformTimeline t;
    t.raise (WaveformTimeline::slotAt (from), WaveformTimeline::slotAt (to) - 1, level);
    return t;
}

struct SongFixture
{
    // Adds a pass of a take, recorded from `from` to `to` at a steady level.
    const TakeLane& addLane (int take, int pass, double from, double to, float level = 0.5f)
    {
        auto& lane = lanes.emplace_back();
        lane.take = take;
        lane.pass = pass;
        lane.wave = levelsBetween (from, to, level);
        lane.parts.push_back ({ from, to });
        lane.end = to;
        return lane;
    }

    void addTrack (const juce::String& name, int colour, bool muted, const WaveformTimeline& levels)
    {
        tracks.push_back ({ (int32_t) tracks.size(), name, colour, muted, false, 0.5f });
        auto shared = std::make_shared<WaveformTimeline> (levels);
        shared->quietest = WaveformTimeline::quietestTrackLevel;
        activity[name] = shared;
    }

    // A stopped session whose producer allows playback control and muting.
    ArtistModel model() const
    {
        ArtistModel m;
        m.inSession = true;
        m.transportAllowed = true;
        m.projectKnown = true;
        m.mutingAllowed = true;
        m.bpm = 120.0;
        m.mainMix = &mainMix;
        for (const auto& lane : lanes)
            m.takeLanes.push_back (std::make_shared<const TakeLane> (lane));
        m.takeNumber = lanes.empty() ? 0 : lanes.back().take;
        m.tracks = std::make_shared<const std::vector<TrackInfo>> (tracks);
        m.trackActivity = std::make_shared<const ArtistModel::TrackActivity> (activity.begin(), activity.end());
        return m;
    }

    std::deque<TakeLane> lanes; // a deque: the model's pointers stay put as lanes are added
    std::vector<TrackInfo> tracks;
    std::map<juce::String, std::shared_ptr<const WaveformTimeline>> activity;
    WaveformTimeline mainMix;
};
} // namespace yb::test
