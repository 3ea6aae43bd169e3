#pragma once
// What the controller knows of one live session with a producer. Joining
// and leaving start it afresh in one assignment, so nothing of the last
// session's producer leaks into the next. Message thread.

#include "protocol/TrackState.h"
#include "takes/WaveformTimeline.h"

#include <map>
#include <memory>

namespace yb
{
struct LiveSession
{
    enum class State
    {
        idle,               // no live session wanted
        waitingForProducer, // on the relay (or rejoining it) until the producer's welcome
        inSession,          // the producer has been here this session
    };

    static constexpr int ticksPerRejoin = 40; // 2 s at 20 Hz

    // A session just joined: the very next tick goes to the relay.
    static LiveSession joining()
    {
        LiveSession s;
        s.state = State::waitingForProducer;
        s.rejoinTicks = ticksPerRejoin - 1;
        return s;
    }

    bool live() const { return state != State::idle; }

    State state = State::idle;
    int rejoinTicks = 0;
    juce::String sessionError;
    juce::String boothCode;
    juce::String producerName;
    bool callNoticeShown = false;
    bool transportAllowed = false;
    double loopStart = 0.0;
    double loopLength = 0.0;
    TrackState trackState;
    WaveformTimeline mainMix;                         // the producer's beat as it was played
    // The producer's tracks' levels by name, shared with the views, which may
    // hold one past the track's going.
    std::map<juce::String, std::shared_ptr<WaveformTimeline>> activity;
    double activityPpq = -1.0;                        // last position recorded, -1 for none
};
} // namespace yb
