// Voice chat with the producer: the room the producer's invitation names,
// left with the session; the microphone's gate towards the room; and what
// the view says about the call.

#include "session/MainComponent.h"

void MainComponent::joinVoice (const yb::VoiceInvite& invite)
{
    voice.join (invite.url, invite.token, artistName);
}

void MainComponent::gateVoice (bool recording, int piecesToGo, bool muted)
{
    // The producer hears the take through its pieces, never twice over the
    // voice room: the microphone stays shut until the last piece is through.
    voice.sending = ! recording && piecesToGo == 0 && ! muted;
}

void MainComponent::fillVoice (yb::ArtistModel& m, juce::uint32 now)
{
    using State = yb::VoiceChat::State;
    const auto state = voice.state.load();

    yb::VoiceRoomState room;
    room.connected = state == State::connected;
    room.producerIn = room.connected && voice.peerPresent;
    room.failing = state == State::failed;
    room.connecting = state == State::connecting;

    // 0 until music first arrives.
    if (const auto heard = voice.musicHeardMs.load(); heard != 0)
        room.msSinceProducerMusic = (double) (juce::uint32) (now - heard);

    m.onCall = room.producerIn;
    m.heardByProducer = m.onCall && voice.sending;
    m.voiceLine = yb::voiceLine (m.cloudSession, m.recording, m.piecesToGo, m.muted, room, live.producerName);

    memory.callNotice.update (m.onCall, live.callNoticeShown, live.producerName, now);
    m.callNotice = memory.callNotice.shown (now);
}
