// Cloud sessions: the producer left a beat on the service, and the artist
// records against it alone. Entering one, and feeding its stored beat into
// the playback queue on every tick.

#include "session/MainComponent.h"

void MainComponent::enterBooth (const yb::Booth& booth, std::shared_ptr<const yb::StoredBeat> beatToPlay)
{
    // Whatever live session was on ends here: the relay, its UDP link, the
    // producer and the song session; and a backup run, as in a live session.
    stopBackup();
    closeRelay();
    producerHere = false;
    endSongSession();
    songs.beginSession();

    live = {};
    live.boothCode = sessionCode;
    live.producerName = booth.producer;
    // Nobody else runs this playback: the artist's buttons act at once.
    live.trackState.hostReady = true;
    live.transportAllowed = true;
    resumeFlag = false;
    startBar = 1;
    pending = {};

    storedBeat = std::move (beatToPlay);
    boothIsAudio = booth.isAudio();

    // The service takes FLAC parts and numbers them itself.
    takes.newProducer();
    takes.producerAcceptsFlac();
    takes.producerAcceptsNumbers();
    engine.queue.level = 0;

    askSong (booth.project.isNotEmpty() ? "p:" + booth.project : "link:" + sessionCode,
             booth.song.isNotEmpty() ? booth.song : boothIsAudio ? booth.name : juce::String());

    // Bars are counted in the beat's time signature before any of it plays.
    const auto& last = storedBeat->pieces().back();
    beat.setTempo ({ last.bpm, last.numerator, last.denominator });
}

void MainComponent::feedStoredBeat()
{
    if (storedBeat == nullptr || ! feed.feeding)
        return;

    const auto rate = engine.sampleRate.load();
    const auto now = juce::Time::getMillisecondCounterHiRes();
    beat.withQueue ([&] (yb::PlaybackQueue& queue) { feed.feed (*storedBeat, queue, rate, now); });
}

void MainComponent::stopStoredBeat()
{
    feed.stop();
    beat.flush();
}

void MainComponent::dropStoredBeat()
{
    stopStoredBeat();
    storedBeat = nullptr;
    boothIsAudio = false;
    live.boothCode = {};
}
