#pragma once
// Everything the views show, gathered by the session controller on every
// timer tick and handed to them by value. Message thread.

#include <juce_core/juce_core.h>

#include "cloud/CloudTake.h"

#include <map>
#include <memory>
#include <vector>

#include "protocol/TrackState.h"

namespace yb
{
// Kept by the controller; the views only read them.
struct TakeLane;
struct WaveformTimeline;

// The account's states, by the numbers the model's accountState carries.
enum class AccountState
{
    signedOut = 0,
    signingIn = 1,
    signedIn = 3,
};

// The connection as the view's four steps, by the numbers the model's
// connectionLevel carries: the beat's cushion raised more often each step.
enum class ConnectionLevel
{
    good = 0,
    weak = 1,
    weaker = 2,
    veryWeak = 3,
};

struct ArtistModel
{
    bool inSession = false;
    bool connecting = false;
    bool cloudSession = false;
    int boothTakesSending = 0;
    int songQuestion = 0; // 0 none, 1 is this the offered song, 2 name a new song
    juce::String songName;
    juce::String offeredSong;
    juce::String songTitle;
    juce::StringArray songFolders;
    juce::String inputDevice;
    juce::String outputDevice;
    juce::String latencyLine;
    juce::String problem;
    juce::String inviteFrom;
    bool bluetooth = false;
    bool testRunning = false;
    bool timingFailed = false;
    int testClick = 0;
    int accountState = 0; // an AccountState
    juce::String email;
    juce::String accountMessage;
    juce::int64 cloudUsedBytes = 0;
    juce::int64 cloudQuotaBytes = 0;
    // -1 until the backup worker has counted the takes.
    int cloudTotal = -1;
    int cloudBackedUp = 0;
    bool backingUp = false;
    bool cloudFull = false;
    bool cloudUnreachable = false;
    int cloudListState = 0;
    juce::String cloudPlaying;
    juce::String cloudLoading;
    double cloudPlayPos = 0.0;
    juce::StringArray downloadsWanted;
    juce::StringArray cloudDeleting;
    juce::String cloudMessage;
    // The cloud's takes in listing order: replaced by the controller when the
    // listing changes, never changed in place, so a view may keep it.
    std::shared_ptr<const std::vector<CloudTake>> cloudTakes;
    bool beatPlaying = false;
    bool recording = false;
    bool muted = false;
    int takeNumber = 0;
    int takePiecesSent = 0;
    int takesSent = 0;
    double takeSeconds = 0.0;
    double bpm = 0.0;
    double recordPosition = 0.0;
    double position = 0.0;
    int numerator = 4;
    int denominator = 4;
    int startBar = 1;
    bool transportAllowed = false;
    bool transportPending = false;
    bool metronome = true;
    bool countIn = true;
    bool countingIn = false;
    bool pendingPlay = false;
    double loopStart = 0.0;
    double loopLength = 0.0;
    bool projectKnown = false;
    bool mutingAllowed = false;
    float micLevel = 0.0f;
    float voiceLevel = 0.0f;
    juce::String latencyCaps;
    juce::String voiceLine;
    // 0 good, 1 weak, 2 and 3 very weak.
    int connectionLevel = 0; // a ConnectionLevel
    int piecesToGo = 0;
    double beatDelaySeconds = 0.0;
    bool beatSkipped = false;
    juce::String callNotice;
    bool takesUncompressed = false;
    bool onCall = false;
    bool heardByProducer = false;
    juce::String producerName;
    juce::String version;
    // The beat's levels, the controller's own, to be read on the message
    // thread during the update that handed them over, and no later.
    const WaveformTimeline* mainMix = nullptr;
    // The current song's take lanes, oldest first, each as it stood at this
    // update: the lanes the controller goes on drawing into are copies.
    std::vector<std::shared_ptr<const TakeLane>> takeLanes;
    // The entry of takeLanes listened back to; -1 when none is.
    int listenIndex = -1;
    // Negative while nothing is listened back to.
    double listenPos = -1.0;
    // The producer's tracks as this update found them: a list of its own,
    // replaced by the next update and never changed, so that a click on a
    // track acts on the track that was shown.
    std::shared_ptr<const std::vector<TrackInfo>> tracks;
    // The levels the producer's tracks played at, by track name. The map is
    // this update's own; its timelines are the controller's, which go on
    // rising while the beat plays but stay alive while the view holds them.
    using TrackActivity = std::map<juce::String, std::shared_ptr<const WaveformTimeline>>;
    std::shared_ptr<const TrackActivity> trackActivity;

    bool operator== (const ArtistModel&) const = default;
};
} // namespace yb
