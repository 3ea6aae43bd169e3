// Playback control in a live session, against the test studio's producer:
// the play and stop buttons and the start bar become RSTR requests, only
// when the producer allows them, and the request waits for the beat to follow
// or for its deadline. The test drives the engine as a device would, so that
// the beat the producer streams really plays.

#include <gtest/gtest.h>

#include "session/MainComponent.h"
#include "support/EngineDriver.h"
#include "support/Studio.h"
#include "support/TempFolder.h"

#include <optional>

using yb::test::pumpFor;
using yb::test::pumpUntil;

namespace
{
constexpr int joinTimeoutMs = 10000;

struct Request
{
    bool play = false;
    bool continues = false;
    double position = 0.0;

    bool operator== (const Request&) const = default;
};

std::ostream& operator<< (std::ostream& out, const Request& r)
{
    return out << "RSTR (play " << r.play << ", continue " << r.continues << ", position " << r.position << ")";
}

class LiveTransportTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (studio.started()); }

    // Joined and welcomed, the producer's whole welcome in (its take
    // announcement comes after its permission and its track state).
    std::unique_ptr<MainComponent> joinedController()
    {
        auto controller = std::make_unique<MainComponent> (MainComponent::Places {
            .settingsFile = home / "Yarrowby/Yarrowby Artist.settings",
            .relayUrl = studio.relayUrl(),
            .apiUrl = studio.apiUrl(),
            .takesFolder = home / "Music/Yarrowby/My Takes" });
        yb::test::becomeTheDevice (controller->deviceManager, controller->engine);
        controller->engine.countIn = false;
        controller->connect (studio.code());
        EXPECT_TRUE (pumpUntil ([&] { return controller->recorder().producerTakesFlac(); }, joinTimeoutMs));
        return controller;
    }

    std::vector<Request> requests() const
    {
        std::vector<Request> all;
        for (const auto& m : studio.producerReceived ("RSTR"))
            all.push_back ({ (bool) m["play"], (bool) m["continue"], (double) m["position"] });
        return all;
    }

    // The request the producer received after `before` of them, if one came.
    std::optional<Request> nextRequest (size_t before, int waitMs = 3000) const
    {
        std::vector<Request> all;
        pumpUntil ([&] { all = requests(); return all.size() > before; }, waitMs);
        if (all.size() <= before)
            return std::nullopt;
        EXPECT_EQ (all.size(), before + 1) << "one request at a time";
        return all[before];
    }

    yb::test::TempFolder home;
    yb::test::Studio studio;
};
} // namespace

TEST_F (LiveTransportTest, NothingIsAskedWithoutTheProducersLeaveOrItsHost)
{
    struct Case
    {
        const char* name;
        const char* config;
    };
    const Case cases[] = {
        { "not allowed", R"({"transport_allowed": false})" },
        { "the host is not ready", R"({"host_ready": false})" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        studio.post ("/studio/producer/config", c.config);
        auto controller = joinedController();

        controller->transport (true);
        controller->transport (false);
        controller->requestStartBar (3);
        pumpFor (300);

        EXPECT_TRUE (requests().empty());
        EXPECT_FALSE (controller->pendingTransport().transportPending);
        EXPECT_FALSE (controller->view.shownModel().transportAllowed) << "the button is off";
        EXPECT_EQ (controller->playbackStartBar(), 3) << "the bar is still kept";
        controller = nullptr;
        studio.post ("/studio/producer/config", R"({"transport_allowed": true, "host_ready": true})");
        studio.post ("/studio/producer/clear");
    }
}

TEST_F (LiveTransportTest, PlayStopAndTheStartBarBecomeRequestsTheHostFollows)
{
    auto controller = joinedController();
    auto& c = *controller;
    ASSERT_TRUE (pumpUntil ([&] { return c.view.shownModel().transportAllowed; }, 2000));
    yb::test::DeviceDriver driver (c.engine);

    const auto playing = [&] { return c.view.shownModel().beatPlaying; };
    const auto stopped = [&] { return ! c.view.shownModel().beatPlaying; };
    const auto inSixEight = [&] { return c.beatPath().tempo().numerator == 6 && playing(); };

    struct Step
    {
        const char* name;
        std::function<void()> act;
        std::optional<Request> asked; // nothing: no request goes out
        bool waits;                   // the request waits for the host's beat to follow
        std::function<bool()> then;   // what the beat does afterwards, waited for
    };
    const Step steps[] = {
        { "bar 3 while stopped moves the host", [&] { c.requestStartBar (3); }, Request { false, true, 8.0 }, false, stopped },
        { "play from bar 3", [&] { c.transport (true); }, Request { true, false, 8.0 }, true, playing },
        { "bar 2 while playing plays from there", [&] { c.requestStartBar (2); }, Request { true, false, 4.0 }, true, playing },
        { "stop", [&] { c.transport (false); }, Request { false, false, 4.0 }, true, stopped },
        { "play again goes on", [&] { c.transport (true); }, Request { true, true, 4.0 }, true, playing },
        { "bar 5 while recording is only kept", [&] { c.toggleRecording(); c.requestStartBar (5); }, std::nullopt, false, playing },
        { "and then stopped", [&] { c.toggleRecording(); c.transport (false); }, Request { false, false, 16.0 }, true, stopped },
        { "a beat in 6/8", [&] { studio.post ("/studio/beat/start?encoding=rsp2&numerator=6&denominator=8"); },
          std::nullopt, false, inSixEight },
        { "stop in 6/8", [&] { c.transport (false); }, Request { false, false, 12.0 }, true, stopped },
        { "bar 3 of 6/8 while stopped", [&] { c.requestStartBar (3); }, Request { false, true, 6.0 }, false, stopped },
        { "and play", [&] { c.transport (true); }, Request { true, false, 6.0 }, true, playing },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        const auto before = requests().size();
        step.act();
        const auto pending = c.pendingTransport();
        EXPECT_EQ (pending.transportPending, step.waits);

        if (step.asked.has_value())
        {
            const auto asked = nextRequest (before);
            ASSERT_TRUE (asked.has_value());
            EXPECT_EQ (*asked, *step.asked);
            if (step.waits)
                EXPECT_EQ (pending.pendingPlay, asked->play);
        }
        else
        {
            pumpFor (300);
            EXPECT_EQ (requests().size(), before);
        }

        ASSERT_TRUE (pumpUntil (step.then, 5000));
        // The beat did what was asked: nothing waits any more.
        EXPECT_TRUE (pumpUntil ([&] { return ! c.view.shownModel().transportPending; }, 1000));
    }

    EXPECT_EQ (c.playbackStartBar(), 3);

    // Without the relay, the buttons ask nothing and wait for nothing.
    studio.post ("/studio/relay/down?seconds=60");
    studio.post ("/studio/relay/drop");
    ASSERT_TRUE (pumpUntil ([&] { return ! c.relay.socket.isOpen(); }, 5000));
    const auto before = requests().size();
    c.transport (false);
    c.transport (true);
    EXPECT_FALSE (c.pendingTransport().transportPending);
    driver.stop();
    pumpFor (300);
    EXPECT_EQ (requests().size(), before);
}

TEST_F (LiveTransportTest, ARequestTheHostIgnoresStopsWaitingAfterItsDeadline)
{
    studio.post ("/studio/producer/config", R"({"follow_transport": false})");
    auto controller = joinedController();
    ASSERT_TRUE (pumpUntil ([&] { return controller->view.shownModel().transportAllowed; }, 2000));

    const auto asked = juce::Time::getMillisecondCounterHiRes();
    controller->transport (true);
    ASSERT_TRUE (controller->pendingTransport().transportPending);
    ASSERT_TRUE (pumpUntil ([&] { return controller->view.shownModel().transportPending; }, 1000));
    EXPECT_TRUE (controller->view.shownModel().pendingPlay);

    ASSERT_TRUE (pumpUntil ([&] { return ! controller->view.shownModel().transportPending; }, 10000));
    const auto waitedMs = juce::Time::getMillisecondCounterHiRes() - asked;

    // Six seconds, plus the beat's delay: the smallest cushion over the
    // relay's WebSocket, 0.25 s, and 20 ms.
    EXPECT_GT (waitedMs, 6270.0 - 60.0);
    EXPECT_LT (waitedMs, 6270.0 + 400.0);
    EXPECT_FALSE (controller->pendingTransport().transportPending);
}
