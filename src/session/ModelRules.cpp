/*
 * Turns the controller's numbers and flags into the short sentences and small values the view
 * shows. The functions keep no state and read no clock: the caller passes in the time, and only
 * CallNotice remembers something between calls. Where several conditions hold at once, the order
 * of the tests decides which sentence wins. Both latency texts share one conversion to
 * milliseconds, and the call sentences share one fallback for an unknown producer name.
 */
#include "session/ModelRules.h"

namespace yb
{
namespace
{
// Multiplying by 1000.0 first keeps the sum in floating point: 512 samples at 48000 Hz give 10.67,
// shown as "10.7 ms". The sample rate must not be zero.
juce::String milliseconds (int latencySamples, double sampleRate)
{
    return juce::String (latencySamples * 1000.0 / sampleRate, 1) + " ms";
}

juce::String nameOrTheProducer (const juce::String& producerName)
{
    return producerName.isNotEmpty() ? producerName : juce::String ("the producer");
}

juce::String platformEstimate()
{
   #if JUCE_WINDOWS
    return juce::String::fromUTF8 (" \xc2\xb7 Windows estimate");
   #elif JUCE_MAC
    return juce::String::fromUTF8 (" \xc2\xb7 macOS estimate");
   #else
    return juce::String::fromUTF8 (" \xc2\xb7 Linux estimate");
   #endif
}
} // namespace

// A running test wins over an earlier measurement, so "checked" doesn't show while a new result is
// pending.
juce::String latencyLine (int latencySamples, double sampleRate, bool testing, bool measured)
{
    const auto note = testing    ? juce::String::fromUTF8 (" \xc2\xb7 testing...")
                    : measured   ? juce::String::fromUTF8 (" \xc2\xb7 checked")
                                 : platformEstimate();
    return milliseconds (latencySamples, sampleRate) + note;
}

juce::String latencyCaps (int latencySamples, double sampleRate)
{
    return milliseconds (latencySamples, sampleRate).toUpperCase();
}

// The words match anywhere in either name, so "Earbuds" is caught by "Buds".
bool soundsLikeBluetooth (const juce::String& outputDevice, const juce::String& inputDevice)
{
    for (auto* word : { "AirPods", "Bluetooth", "Beats", "Buds" })
        if (outputDevice.containsIgnoreCase (word) || inputDevice.containsIgnoreCase (word))
            return true;

    return false;
}

// With a period of 24000, position 50000 gives 50000 / 24000 = 2, so click 3. A period of zero is
// raised to 1 to avoid dividing by zero, and positions past the last click stay on it.
int testClickFor (int testPosition, int testPeriod, int testClicks)
{
    const auto click = testPosition / juce::jmax (1, testPeriod);
    return click < 0 ? 1 : juce::jmin (testClicks, click + 1);
}

ConnectionLevel connectionLevelFor (int queueLevel)
{
    if (queueLevel <= 0)
        return ConnectionLevel::good;

    if (queueLevel <= 2)
        return ConnectionLevel::weak;

    return queueLevel == 3 ? ConnectionLevel::weaker : ConnectionLevel::veryWeak;
}

juce::String firstProblem (const juce::String& audioError, const juce::String& sessionError,
                           const juce::String& timingError, const juce::String& takeNotice)
{
    for (auto* line : { &audioError, &sessionError, &timingError, &takeNotice })
        if (line->isNotEmpty())
            return *line;

    return {};
}
// The first case that fits is returned, so the order is the priority: the cloud session, then a
// take still being sent, then live music, and only then the state of the room.
juce::String voiceLine (bool cloudSession, bool recording, int piecesToGo, bool micMuted,
                        const VoiceRoomState& room, const juce::String& producerName)
{
    const auto name = nameOrTheProducer (producerName);

    if (cloudSession)
        return "Each take goes to " + name + " when you stop it.";

    // One or two pieces left don't bring up this sentence; from three on it comes before all that
    // is said about the room.
    if (! recording && piecesToGo >= 3)
        return "Sending your take. Voice chat resumes after.";

    // The default of 1.0e12 ms fails this test, so a room that has never received music falls
    // through to the cases below.
    if (room.msSinceProducerMusic < 1500.0)
        return "The producer is playing live. You can talk over it.";

    if (room.connected && room.producerIn)
        return micMuted ? juce::String ("You're muted. The producer can't hear you.")
                        : "On a call with " + name + ". They hear you.";

    if (room.connected)
        return "Voice chat is on. Waiting for the producer.";

    if (room.failing)
        return "Voice chat isn't working right now. It keeps trying; use a phone call meanwhile.";

    if (room.connecting)
        return "Connecting voice chat...";

    return "Voice chat starts when the producer's side is ready.";
}

juce::String callNoticeText (const juce::String& producerName)
{
    return "On a call with " + nameOrTheProducer (producerName) + juce::String::fromUTF8 (": they hear you \xc2\xb7 Mute me stops that");
}

// The caller owns the flag. Setting it on the first update with the call on keeps later ticks from
// pushing the end time forward, so the notice does run out.
void CallNotice::update (bool onCall, bool& shownThisSession, const juce::String& producerName, juce::uint32 nowMs)
{
    if (! onCall || shownThisSession)
        return;

    shownThisSession = true;
    text = callNoticeText (producerName);
    until = nowMs + showMs;
}

// The signed difference works across the counter's wrap: set at 4294967000, the end wraps to
// 14704, and at 4294967100 the difference is -14900, so the text still shows. Before the first
// update the text is empty anyway.
juce::String CallNotice::shown (juce::uint32 nowMs) const
{
    return (juce::int32) (nowMs - until) < 0 ? text : juce::String();
}

// A play request ends as soon as the beat plays, a stop request as soon as it doesn't. At exactly
// the deadline the request still waits; one millisecond later it is dropped.
bool transportRequestExpired (bool beatPlaying, bool pendingPlay, juce::uint32 nowMs, juce::uint32 deadlineMs)
{
    return beatPlaying == pendingPlay || (juce::int32) (nowMs - deadlineMs) > 0;
}
} // namespace yb
