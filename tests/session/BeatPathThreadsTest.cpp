// The controller's beat path with all its threads at once, for
// ThreadSanitizer: the UDP thread delivering the studio's beat, the message
// thread handing in beat pieces of its own (as from the WebSocket) and taking
// the played pieces each tick, and an audio thread draining the queue; then
// leaving and destruction while the beat still streams over UDP.

#include <gtest/gtest.h>

#include "protocol/PieceMessages.h"
#include "session/MainComponent.h"
#include "support/EngineDriver.h"
#include "support/Studio.h"
#include "support/TempFolder.h"

using yb::test::pumpFor;
using yb::test::pumpUntil;

namespace
{
yb::Piece localPiece (int64_t start)
{
    yb::Piece piece;
    piece.startSample = start;
    piece.ppq = (double) start * piece.bpm / (piece.sampleRate * 60.0);
    piece.audio.setSize (2, 960);
    piece.audio.clear();
    return piece;
}
} // namespace

TEST (BeatPathThreads, UdpBeatWebSocketPiecesTimerAndAudioMeetOnlyUnderTheirLocks)
{
    yb::test::TempFolder home;
    yb::test::Studio studio;
    ASSERT_TRUE (studio.started());

    auto controller = std::make_unique<MainComponent> (MainComponent::Places {
        .settingsFile = home / "Yarrowby/Yarrowby Artist.settings",
        .relayUrl = studio.relayUrl(),
        .apiUrl = studio.apiUrl() });
    yb::test::becomeTheDevice (controller->deviceManager, controller->engine);
    auto audio = std::make_unique<yb::test::DeviceDriver> (controller->engine);

    controller->connect (studio.code());
    ASSERT_TRUE (pumpUntil ([&] { return controller->producerIsHere(); }, 10000));
    ASSERT_TRUE (pumpUntil ([&] {
        return (bool) studio.get ("/studio/relay/udp")["rooms"][juce::Identifier (studio.code())]["heard"];
    }, 10000));

    studio.post ("/studio/beat/start?encoding=rspo&path=udp&seconds=30");
    ASSERT_TRUE (pumpUntil ([&] { return controller->beatPath().viaUdp(); }, 3000));

    // Pieces of the message thread's own keep taking the path away from UDP,
    // and the UDP stream's next start takes it back.
    int64_t position = 48000 * 600;
    bool sawWebSocket = false;
    for (int i = 0; i < 40; ++i)
    {
        controller->beatMessage (yb::serialize (localPiece (position)), false);
        position += 960;
        sawWebSocket = sawWebSocket || ! controller->beatPath().viaUdp();
        if (i % 8 == 0)
            studio.post ("/studio/producer/welcome"); // a fresh Opus start over UDP
        pumpFor (20);
    }
    EXPECT_TRUE (sawWebSocket);
    EXPECT_TRUE (pumpUntil ([&] { return controller->beatPath().viaUdp(); }, 3000)) << "back to UDP";

    controller->leave();
    EXPECT_FALSE (controller->beatReceiver.running.load());

    // Joined again with the beat streaming, then gone at once.
    controller->connect (studio.code());
    ASSERT_TRUE (pumpUntil ([&] { return controller->beatReceiver.running.load(); }, 10000));
    pumpFor (200);

    audio.reset();
    controller.reset();
    studio.post ("/studio/beat/stop");
}
