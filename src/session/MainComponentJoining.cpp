// Joining and leaving sessions: the code, the booth lookup, the live session
// on the relay and its rejoin every 2 s.

#include "session/MainComponent.h"

#include "protocol/SessionMessages.h"

void MainComponent::connect (const juce::String& text)
{
    const auto code = yb::cleanCode (text);

    if (! yb::isValidCode (code))
    {
        live.sessionError = "Enter the code from your producer.";
        return;
    }

    dropStoredBeat();

    sessionCode = code;
    settings.removeValue (yb::settingsKeys::producerHost);
    settings.setValue (yb::settingsKeys::sessionCode, code);
    settings.saveIfNeeded();

    live.sessionError = {};
    connectPending = true;
    lookUpBooth (code);
}

void MainComponent::lookUpBooth (const juce::String& code)
{
    pool->addJob ([this, apiUrl = places.apiUrl, code, alive = alive, quitting = quitting]
    {
        auto answer = yb::fetchBooth (apiUrl, code, quitting.get());

        juce::MessageManager::callAsync ([this, code, answer = std::move (answer), alive]
        {
            if (*alive)
                boothAnswered (code, answer);
        });
    });
}

void MainComponent::boothAnswered (const juce::String& code, const yb::BoothAnswer& answer)
{
    // A newer connect or a leave happened meanwhile: this answer is stale.
    if (! connectPending || code != sessionCode)
        return;

    connectPending = false;

    if (answer.status != 200)
    {
        joinLive();
        return;
    }

    if (answer.booth.has_value() && answer.beat != nullptr)
        enterBooth (*answer.booth, answer.beat);
    else
        live.sessionError = "Couldn't load the beat. Check your internet and try again.";
}

void MainComponent::joinLive()
{
    endSongSession();
    songs.beginSession();

    closeRelay();
    producerHere = false;
    live = yb::LiveSession::joining();
    // The cushion a bad last session raised starts low again.
    engine.queue.level = 0;
    // The receiver's totals run on across sessions: the new producer hears
    // only of losses from now on.
    lossWatch = startingLossWatch();

    // Whatever the last session left unsent is lost for its producer: the
    // artist is told, rather than the messages going to this one.
    takes.newProducer();
}

void MainComponent::leave()
{
    lanes.stop();
    if (engine.recording)
        toggleRecording();

    dropStoredBeat();
    connectPending = false;

    closeRelay();
    producerHere = false;
    live = {};
    endSongSession();
}

void MainComponent::rejoinIfClosed()
{
    if (! live.live() || relay.socket.isOpen())
        return;

    if (++live.rejoinTicks % yb::LiveSession::ticksPerRejoin == 0)
        relay.join (places.relayUrl, sessionCode, account.token());
}

void MainComponent::noteProducerSeen()
{
    if (live.state == yb::LiveSession::State::waitingForProducer && producerHere)
        live.state = yb::LiveSession::State::inSession;
}

void MainComponent::closeRelay()
{
    relay.socket.close();
    relay.joined = false;
    relay.peer = false;

    // The link belongs to the room just left; the next room's welcome
    // starts it again.
    beatReceiver.stop();
}

void MainComponent::installRelayCallbacks()
{
    relay.onJoined = [this]
    {
        producerHere = false;
        sendHello();
    };

    relay.onPeer = [this] (bool present)
    {
        producerHere = false;

        if (present)
            sendHello();
        else
            live.sessionError = "The producer dropped out. Waiting for them to come back...";
    };

    relay.onMessage = [this] (const juce::MemoryBlock& block) { onMessage (block); };

    relay.onError = [this] (const juce::String& message, bool fatal)
    {
        producerHere = false;

        if (fatal && live.state == yb::LiveSession::State::inSession)
            leave();

        live.sessionError = message.substring (0, 1).toUpperCase() + message.substring (1)
                            + (fatal ? "." : ". Reconnecting\u2026");
        if (fatal)
            live.state = yb::LiveSession::State::idle;
    };
}

bool MainComponent::sendToProducer (const juce::MemoryBlock& block)
{
    return relay.joined && relay.socket.sendBinary (block);
}

void MainComponent::sendHello()
{
    sendToProducer (yb::serializeHello (sessionCode));
}
