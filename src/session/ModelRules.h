#pragma once
// The small rules the view model is built by: pure functions of what the
// controller knows. Any thread.

#include <juce_core/juce_core.h>

#include "ui/ArtistModel.h"

namespace yb
{
// "12.3 ms" followed by " · testing..." while a timing test runs, " · checked"
// when it was measured for this device, else by the platform whose estimate
// it is.
juce::String latencyLine (int latencySamples, double sampleRate, bool testing, bool measured);

// "12.3 MS".
juce::String latencyCaps (int latencySamples, double sampleRate);

// Bluetooth headphones are suspected from the device names, in any letter case.
bool soundsLikeBluetooth (const juce::String& outputDevice, const juce::String& inputDevice);

// The click a timing test is playing, counted from 1.
int testClickFor (int testPosition, int testPeriod, int testClicks);

// The playback queue's level 0..4 as the view's four connection steps.
ConnectionLevel connectionLevelFor (int queueLevel);

// The first problem line that is not empty, in order of importance.
juce::String firstProblem (const juce::String& audioError, const juce::String& sessionError,
                           const juce::String& timingError, const juce::String& takeNotice);
// What the voice room is doing, as far as the voice line needs to know.
struct VoiceRoomState
{
    bool connected = false;     // the room is connected
    bool producerIn = false;    // and the producer is in it
    bool failing = false;
    bool connecting = false;
    double msSinceProducerMusic = 1.0e12; // since the room last received the producer's music
};

// The one sentence about talking with the producer; name is the producer's
// name, or empty when unknown.
juce::String voiceLine (bool cloudSession, bool recording, int piecesToGo, bool micMuted,
                        const VoiceRoomState& room, const juce::String& producerName);

// "On a call with …" shown once per session when the call starts.
juce::String callNoticeText (const juce::String& producerName);

// The notice's bookkeeping: the first update of a session that finds the call
// on sets the text for 15 s; later calls in the same session show nothing.
struct CallNotice
{
    static constexpr juce::uint32 showMs = 15000;

    void update (bool onCall, bool& shownThisSession, const juce::String& producerName, juce::uint32 nowMs);
    juce::String shown (juce::uint32 nowMs) const;

    juce::String text;
    juce::uint32 until = 0;
};

// A start or stop request sent to the producer is dropped once the beat did
// what was asked, or when its deadline has passed. The times are the 32-bit
// millisecond counter, compared across its wrap.
bool transportRequestExpired (bool beatPlaying, bool pendingPlay, juce::uint32 nowMs, juce::uint32 deadlineMs);
} // namespace yb
