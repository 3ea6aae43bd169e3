// What the producer learns of the connection: the report of the playback
// cushion and cut-outs with the notice of where the beat skipped, the
// requests for a lower or higher beat quality from the UDP loss, and the
// statistics for the relay.

#include "session/MainComponent.h"

#include "protocol/ArtistRequests.h"
#include "protocol/SessionMessages.h"
#include "session/ConnectionRules.h"

#include <cmath>

namespace
{
constexpr int ticksPerReport = 20;   // 1 s
constexpr int ticksPerStats = 200;   // 10 s
constexpr int ticksPerLossCheck = 20;
constexpr juce::uint32 skipNoticeMs = 12000;
constexpr double relayLifeMs = 6000.0;

// A figure sent as a JSON integer: the nearest one, halves to even; 0 for
// what is not a number or would not fit.
juce::var wholeNumber (double value)
{
    const double rounded = std::nearbyint (value);
    if (! std::isfinite (rounded) || std::abs (rounded) > 2.0e9)
        return 0;
    return (int) rounded;
}

// Samples at a rate as milliseconds; 0 before a device has given a rate.
juce::var milliseconds (double samples, double rate)
{
    return rate > 0.0 ? wholeNumber (samples * 1000.0 / rate) : juce::var (0);
}
} // namespace

void MainComponent::watchConnection()
{
    // A cut-out is reported on the tick it is seen, outside the 1 s rhythm,
    // which that tick does not advance: the statistics keep theirs.
    if (engine.queue.cutOuts.load() != connection.lastCutOuts)
    {
        reportConnection();
        return;
    }

    ++connection.reportTicks;
    if (connection.reportTicks % ticksPerReport == 0)
        reportConnection();
    if (connection.reportTicks % ticksPerStats == 0 && producerHere)
        sendStats();
}

void MainComponent::checkLoss()
{
    if (++connection.lossTicks % ticksPerLossCheck != 0)
        return;

    const auto ask = lossWatch.second (beatReceiver.udpReceived - beatReceiver.udpDuplicates, beatReceiver.udpLost);

    // A request that does not reach the producer changes nothing on its side,
    // so the watch stays where it was and asks again when it can.
    if (ask != yb::LossWatch::Ask::nothing && producerHere
        && sendToProducer (yb::serializeQualityRequest (ask == yb::LossWatch::Ask::higher)))
        lossWatch.asked (ask);
}

yb::LossWatch MainComponent::startingLossWatch() const
{
    return yb::LossWatch::from (beatReceiver.udpReceived - beatReceiver.udpDuplicates, beatReceiver.udpLost);
}

void MainComponent::reportConnection()
{
    auto& queue = engine.queue;
    const int cutOuts = queue.cutOuts;

    // Fewer cut-outs than last time: the queue's counters started again,
    // which is no skip of the beat.
    if (cutOuts > connection.lastCutOuts)
        noteSkip();
    connection.lastCutOuts = cutOuts;

    yb::ConnectionReport report;
    report.cushionChoice = (int) yb::connectionLevelFor (queue.level);
    report.delayMs = yb::reportDelayMs (queue.cushion());
    report.cutOuts = cutOuts;
    report.cutOutsAtMost = queue.cutOutsAtMost;
    report.skipTake = connection.skipTake;
    report.skipBar = connection.skipBar;

    if (producerHere)
        sendToProducer (yb::serialize (report));
}

void MainComponent::noteSkip()
{
    // The queue stores the position before it counts the cut-out, so this
    // position is at least as new as the count just read.
    const auto tempo = beat.tempo();
    const auto bar = yb::barAt (engine.queue.lastCutOutPpq, tempo.numerator, tempo.denominator);

    connection.skipBar = bar.value_or (0);
    connection.skipTake = engine.recording ? takes.takeNumber() : 0;

    // A position no bar can be told of gives no sentence to show.
    if (bar.has_value())
    {
        memory.callNotice.text = yb::skipNoticeText (*bar);
        memory.callNotice.until = juce::Time::getMillisecondCounter() + skipNoticeMs;
    }
}

int MainComponent::voiceState() const
{
    // No voice room runs in this build: its state is idle.
    return 0;
}

void MainComponent::sendStats()
{
    const auto& queue = engine.queue;
    const auto& outbox = takes.outbox();
    const double rate = engine.sampleRate;
    const double now = juce::Time::getMillisecondCounterHiRes();
    const bool udpRunning = beatReceiver.running;

    auto* stats = new juce::DynamicObject();
    const auto set = [stats] (const char* key, const juce::var& value) { stats->setProperty (key, value); };

    set ("app", juce::String ("artist ") + YB_APP_VERSION);
    set ("os", juce::SystemStats::getOperatingSystemName());
    set ("beatPath", beat.viaUdp() ? "udp" : "tcp");
    set ("udpAlive", udpRunning && now < beatReceiver.relayHeard + relayLifeMs);
    set ("udpRttMs", wholeNumber (beatReceiver.relayRtt));
    set ("direct", beatReceiver.directAlive (now));
    set ("directRttMs", wholeNumber (beatReceiver.peerRtt));
    set ("smallestCushionMs", wholeNumber (queue.smallestCushion * 1000.0));
    set ("udpReceived", beatReceiver.udpReceived.load());
    set ("udpLost", beatReceiver.udpLost.load());
    set ("udpAskedAgain", beatReceiver.udpAskedAgain.load());
    set ("udpGaps", beatReceiver.udpGaps.load());
    set ("udpDuplicates", beatReceiver.udpDuplicates.load());
    set ("beatRestarts", beat.freshBeatAsks());
    set ("level", queue.level.load());
    set ("delayMs", wholeNumber ((queue.cushion() + 0.02) * 1000.0));
    set ("bufferedMs", milliseconds (queue.queuedSamples(), rate));
    set ("underruns", queue.underruns.load());
    set ("cutOuts", queue.cutOuts.load());
    set ("cutOutsAtMost", queue.cutOutsAtMost.load());
    set ("overflows", queue.overflows.load());
    set ("recording", engine.recording.load());
    set ("takePiecesSent", outbox.takePiecesSent);
    set ("takePiecesWaiting", outbox.takePiecesWaiting());
    set ("takePiecesLost", outbox.takePiecesLost);
    set ("takesUncompressed", takes.takesUncompressed());
    set ("sampleRate", rate);
    set ("latencyMs", milliseconds (engine.latencySamples, rate));
    set ("latencyMeasured", timingState.latencyMeasured);
    set ("voice", voiceState());

    relay.sendStats (juce::var (stats));
}
