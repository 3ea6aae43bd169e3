/*
 * Composes the artist view's sentences from an ArtistModel, without changing it or keeping
 * anything between calls. Most functions are a ladder of early returns, so the order of the checks
 * decides which state is told when several hold at once; moving a check changes what the artist
 * reads. takeStage and barOf supply the shared reading of recording state and bar numbers, so the
 * band and the transport line agree. Sentences with more cases are handed to helpers in the
 * unnamed namespace.
 */
#include "ui/ArtistTexts.h"

#include <algorithm>
#include <cmath>

namespace yb
{
juce::String thisComputer()
{
   #if JUCE_MAC
    return "this Mac";
   #elif JUCE_WINDOWS
    return "this PC";
   #else
    return "this computer";
   #endif
}

namespace
{
// The model carries the account state as a plain int, which an enum class does not compare with,
// hence the casts.
constexpr int signedIn = (int) AccountState::signedIn;
constexpr int signingIn = (int) AccountState::signingIn;

juce::String counted (int n, const char* one, const char* many)
{
    // The words bring their own leading space. Only exactly 1 takes the singular, so 0 reads "0
    // takes".
    return juce::String (n) + (n == 1 ? one : many);
}

juce::String producerOrDefault (const ArtistModel& model)
{
    return model.producerName.isNotEmpty() ? model.producerName : juce::String ("the producer");
}

juce::String twoDigits (int n)
{
    // Pads but does not cut: 7 becomes "07" and 123 stays "123".
    return juce::String (n).paddedLeft ('0', 2);
}

juce::String elapsed (double seconds)
{
    // Part seconds are dropped and negative times show as 0:00. 75.9 gives "1:15"; minutes are not
    // carried into hours, so 3600 gives "60:00".
    const auto whole = std::max (0, (int) std::floor (seconds));
    return juce::String (whole / 60) + ":" + twoDigits (whole % 60);
}

juce::String signedInCloudLine (const ArtistModel& model)
{
    // A negative total means the takes are not counted yet, so the backed-up number would mislead.
    if (model.cloudTotal < 0)
        return "Checking your takes...";

    return counted (model.cloudBackedUp, " take", " takes") + utf8 (" backed up · ") + gigabytes (model.cloudUsedBytes)
         + " of " + gigabytes (model.cloudQuotaBytes) + " GB used.";
}

BandTexts recordingBand (const ArtistModel& model)
{
    const auto take = twoDigits (model.takeNumber);

    // Reached only while recording is set. A skipped beat comes first because the artist has to
    // act on it, even if the beat is playing or counting in.
    if (model.beatSkipped)
        return { "Take " + take + utf8 (" · the beat skipped"),
                 "Hold your place. It replays the last bar, then come back in." };
    if (model.countingIn)
        return { "Take " + take + utf8 (" · count-in"), "Recording starts on the next bar." };
    // The bar comes from recordPosition, not position. The closing true asks for the bar-and-time
    // style of subtitle.
    if (model.beatPlaying)
        return { "Recording take " + take,
                 "BAR " + juce::String (barOf (model, model.recordPosition)) + utf8 (" · ")
                     + elapsed (model.takeSeconds),
                 true };

    // Recording is set but the beat is not playing, so the take still waits for it.
    return { "Take " + take + " armed",
             model.countIn ? "Recording starts after a 1-bar count-in when the beat plays."
                           : "Recording starts when the beat plays." };
}

juce::String transportState (const ArtistModel& model)
{
    const auto bar = juce::String (barOf (model, model.position));

    // A pending request hides all else, since the playing state may be about to change.
    if (model.transportPending)
        return "Waiting for Ableton...";
    // Tested before transportAllowed, so the hint to drag the playhead is not given during a take.
    if (model.beatPlaying && takeStage (model) == 2)
        return "Recording from bar " + bar;
    if (model.beatPlaying && model.transportAllowed)
        return "Playing from bar " + bar + ". Drag the playhead to jump.";
    if (model.beatPlaying)
        return "Playing from bar " + bar + ". The producer runs playback.";
    if (model.projectKnown && model.transportAllowed)
        return takeStage (model) == 2 ? "Starts from bar " + bar + "."
                                      : "Starts from bar " + bar + ". Drag the playhead to move it.";
    // The beat is stopped and the artist may not start it, so no start bar is named.
    if (model.projectKnown)
        return "The producer runs playback.";
    return "Waiting for the producer's Ableton.";
}

juce::String cloudSessionFooter (const ArtistModel& model)
{
    const auto producer = producerOrDefault (model);

    // The take under way outranks takes still being sent, and those outrank the count already
    // sent.
    if (model.recording)
        return "Goes to " + producer + utf8 (" when you stop · saved on ") + thisComputer();
    if (model.boothTakesSending >= 1)
        return "Sending " + counted (model.boothTakesSending, " take", " takes") + " to " + producer
             + utf8 (" · saved on ") + thisComputer();
    if (model.takesSent >= 1)
        return counted (model.takesSent, " take", " takes") + " sent to " + producer + utf8 (" · saved on ") + thisComputer();
    return "Your takes go to " + producer + utf8 (" · saved on ") + thisComputer();
}
} // namespace

int takeStage (const ArtistModel& model)
{
    // Recording wins even with the beat stopped, so an armed take is already stage 2.
    if (model.recording)
        return 2;
    return model.beatPlaying ? 1 : 0;
}

int barOf (const ArtistModel& model, double p)
{
    // Length in quarter notes: 6/8 gives 6 * 4 / 8 = 3. A denominator below 1 is taken as 1 to
    // avoid dividing by zero.
    const auto barLength = model.numerator * 4.0 / std::max (1, model.denominator);
    if (barLength <= 0.0)
        return 1;
    // The small addition absorbs rounding just short of a bar line: in 4/4, 7.9999999 counts as 8
    // and gives bar 3. Positions before 0 give bar 0 or lower.
    return (int) std::floor (p / barLength + 0.000001) + 1;
}

juce::String headerTitle (const ArtistModel& model)
{
    if (! model.inSession || model.producerName.isEmpty())
        return "Artist";
    if (model.cloudSession)
        return utf8 ("Artist · ") + model.producerName + "'s cloud session";
    return utf8 ("Artist · with ") + model.producerName;
}

juce::String callPillText (const ArtistModel& model)
{
    if (! model.inSession || ! model.onCall)
        return {};
    // Being heard outranks the muted flag, and muted outranks recording, so the pill names one
    // reason for silence at most.
    if (model.heardByProducer)
        return utf8 ("On call · they hear you");
    if (model.muted)
        return utf8 ("On call · muted");
    if (model.recording)
        return utf8 ("On call · mic off for the take");
    return utf8 ("On call · mic off for a moment");
}

juce::String connectionLine (const ArtistModel& model)
{
    const auto withLatency = [&model] (const juce::String& phrase)
    {
        // Without a latency text the separator is left out too, so the phrase does not end in a
        // dangling dot.
        return model.latencyCaps.isEmpty() ? phrase : phrase + utf8 (" · ") + model.latencyCaps;
    };

    // A cloud session returns before the connection level is looked at, so it never reads as weak.
    if (model.cloudSession)
        return withLatency ("Cloud session");
    if (model.connectionLevel < 1)
        return withLatency ("Connection good");

    // The delay is rounded to whole seconds, so 2.6 reads "3 s late". Levels 1 and 2 share one
    // wording, and the latency is not added here.
    const auto late = utf8 (" · beat plays ") + juce::String (std::lround (model.beatDelaySeconds)) + " s late";
    return (model.connectionLevel >= 3 ? "Very weak connection" : "Weak connection") + late;
}

Sentence cloudLine (const ArtistModel& model)
{
    if (model.accountState == signingIn)
        return { "Finish signing in in your browser, then come back." };

    // Any state other than signed in or signing in lands here, so the checks below can count on an
    // account.
    if (model.accountState != signedIn)
        return { model.accountMessage.isNotEmpty()
                     ? model.accountMessage
                     : "Sign in to get invites from producers you work with, and to back up every take you record." };

    if (model.cloudFull)
        return { "Full, so new takes aren't backed up. Get more room from Account.", true };
    // A total of -1 or 0 has no useful "x of y" yet. While a backup runs, this line also hides the
    // unreachable warning below.
    if (model.backingUp)
        return { model.cloudTotal < 1 ? juce::String ("Backing up...")
                                      : utf8 ("Backing up · ") + juce::String (model.cloudBackedUp) + " of "
                                            + juce::String (model.cloudTotal) + " takes" };
    if (model.cloudUnreachable)
        return { "Couldn't reach Yarrowby Cloud. It tries again soon.", true };
    return { signedInCloudLine (model) };
}

juce::String cloudHeading (const ArtistModel& model)
{
    if (model.accountState != signedIn)
        return "Yarrowby Cloud";
    return utf8 ("Yarrowby Cloud · ") + gigabytes (model.cloudQuotaBytes) + " GB";
}

BandTexts bandTexts (const ArtistModel& model)
{
    switch (takeStage (model))
    {
        case 0:
            return { utf8 ("Stopped · ready for the next take"), model.voiceLine };
        case 1:
            if (model.beatSkipped)
                return { "The beat skipped", "It replays the last bar, then carries on." };
            // Heard is tested before muted, the same order as in callPillText, so the band and the
            // pill do not contradict each other.
            return { "Playing from bar " + juce::String (barOf (model, model.position)),
                     model.heardByProducer ? "Not recording. The producer can hear you."
                     : model.muted         ? "Not recording. You're muted."
                                           : "Not recording." };
        default:
            return recordingBand (model);
    }
}

juce::String transportLine (const ArtistModel& model)
{
    auto line = transportState (model);

    // The loop's end belongs to the next bar, so a little is taken off: in 4/4, start 0 and length
    // 16 give 15.999, which is bar 4, and the line says bars 1–4 instead of 1–5.
    if (model.loopLength > 0.0)
        line << " Looping bars " << barOf (model, model.loopStart) << utf8 ("–")
             << barOf (model, model.loopStart + model.loopLength - 0.001) << ".";
    return line;
}

Sentence footerLine (const ArtistModel& model)
{
    // Problems and call notices come before any progress text, and only these two are flagged.
    if (model.problem.isNotEmpty())
        return { model.problem, true };
    if (model.callNotice.isNotEmpty())
        return { model.callNotice, true };
    // Must come before the recording check, because a cloud session has its own wording for a take
    // in progress.
    if (model.cloudSession)
        return { cloudSessionFooter (model) };
    if (model.recording)
        return { utf8 ("Sending as you sing · saved on ") + thisComputer() };
    if (model.piecesToGo >= 1)
        return { utf8 ("Sending your take · ") + juce::String (model.piecesToGo)
                 + utf8 (" pieces to go · saved on ") + thisComputer() };

    auto line = model.takesSent >= 1 ? counted (model.takesSent, " take", " takes") + utf8 (" · saved on ") + thisComputer()
                                     : "Your takes are saved on " + thisComputer();
    // Added only to the resting line; the earlier returns leave the backup unmentioned.
    if (model.accountState == signedIn)
        line << utf8 (" · cloud backup after the session");
    return { line };
}

Sentence headphoneHint (const ArtistModel& model)
{
    // Both cases advise wired headphones; only the Bluetooth one is flagged.
    if (model.bluetooth)
        return { "Bluetooth headphones add a changing delay that can't be corrected. Record with wired headphones.",
                 true };
    return { "Wear wired headphones. Bluetooth adds a changing delay that can't be corrected." };
}

juce::String meterLabel (const juce::String& producerName)
{
    if (producerName.isEmpty())
        return "Producer";
    // Eight characters still show whole. A longer name becomes at most seven and an ellipsis, so
    // no label from a name exceeds eight. Trimming avoids a gap before the ellipsis: "Studio
    // North" gives "Studio…".
    if (producerName.length() < 9)
        return producerName;
    return producerName.substring (0, 7).trimEnd() + utf8 ("…");
}

juce::String songButtonText (const juce::String& songName)
{
    // A name of exactly 40 characters stays whole; 41 or more shrink to at most 39 with the
    // ellipsis.
    const auto name = songName.length() > 40 ? songName.substring (0, 38).trimEnd() + utf8 ("…") : songName;
    return utf8 ("Song · ") + name;
}

juce::String gigabytes (juce::int64 bytes)
{
    // Uses decimal gigabytes, not powers of 1024: 2,500,000,000 bytes read "2.5" and
    // 12,600,000,000 read "13". Callers add the unit.
    const auto gb = (double) bytes / 1e9;
    return gb < 10.0 ? juce::String (gb, 1) : juce::String (juce::roundToInt (gb));
}
} // namespace yb
