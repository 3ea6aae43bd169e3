// The session controller against the test studio: joining, the booth lookup,
// the welcome, losing the relay and being refused. No screen.

#include <gtest/gtest.h>

#include "session/MainComponent.h"
#include "support/Studio.h"
#include "support/TempFolder.h"

using yb::test::pumpFor;
using yb::test::pumpUntil;

namespace
{
constexpr int joinTimeoutMs = 10000;

// Each test runs its own studio and its own home folder, so no saved code or room carries over
// from the test before. The controllers are locals of the test bodies and so are destroyed before
// the studio and the folder they use.
class JoiningTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes googletest skip the test body, so no test waits on a studio
        // that did not start.
        ASSERT_TRUE (studio.started());
        yb::SettingsFile prepared (settingsFile());
        // Saved with blanks and a tab around it, so that the join and the name message can show
        // that only "Mira" goes out.
        prepared.setValue (yb::settingsKeys::artistName, "  Mira\t ");
    }

    juce::File settingsFile() const { return home / "Yarrowby/Yarrowby Artist.settings"; }

    // An empty apiUrl means the studio's own service; a test passes another address to put a
    // slower one in its place. The settings and takes paths lie under the temporary home, so a run
    // leaves the user's own files alone.
    std::unique_ptr<MainComponent> makeController (const juce::String& apiUrl = {})
    {
        return std::make_unique<MainComponent> (MainComponent::Places {
            .settingsFile = settingsFile(),
            .relayUrl = studio.relayUrl(),
            .apiUrl = apiUrl.isNotEmpty() ? apiUrl : studio.apiUrl(),
            .takesFolder = home / "Music/Yarrowby/My Takes" });
    }

    static bool welcomed (const MainComponent& c) { return c.producerIsHere(); }

    // The studio's code as a person might type it: lower case, with a dash.
    juce::String typedCode() const { return yb::formatCode (studio.code()).toLowerCase(); }

    yb::test::TempFolder home;
    yb::test::Studio studio;
};
} // namespace

TEST_F (JoiningTest, TypedCodeJoinsTheRoomAndTheProducerWelcomes)
{
    auto controller = makeController();

    for (const auto& typed : { typedCode(), " " + typedCode() + " ", studio.code() })
    {
        SCOPED_TRACE (typed);
        controller->connect (typed);
        // Being welcomed could still be the state of the round before, so the wait also asks that
        // this round's lookup is over.
        ASSERT_TRUE (pumpUntil ([&] { return ! controller->lookupPending() && welcomed (*controller); }, joinTimeoutMs));

        EXPECT_EQ (controller->sessionCode, studio.code());
        EXPECT_EQ (controller->session().sessionError, "");
        EXPECT_EQ (settingsFile().loadFileAsString().contains (studio.code()), true) << "saved at once";

        const auto joins = studio.relayEvents ("join");
        ASSERT_FALSE (joins.isEmpty());
        EXPECT_EQ (joins.getLast()["message"]["room"].toString(), studio.code());
        EXPECT_EQ (joins.getLast()["message"]["role"].toString(), "artist");
        EXPECT_EQ (joins.getLast()["message"]["name"].toString(), "Mira");
    }

    // hello -> welcome -> name, once per welcome.
    const auto hellos = studio.producerReceived ("RSHI");
    ASSERT_FALSE (hellos.isEmpty());
    EXPECT_EQ (hellos.getLast()["code"].toString(), studio.code());
    ASSERT_TRUE (pumpUntil ([&] { return studio.producerReceived ("RSAI").size() >= 3; }, 5000));
    EXPECT_EQ (studio.producerReceived ("RSAI").getLast()["name"].toString(), "Mira");
}

TEST_F (JoiningTest, ShortCodeIsRefusedAndChangesNothing)
{
    auto controller = makeController();
    controller->connect ("ABCD-234");

    EXPECT_EQ (controller->session().sessionError, "Enter the code from your producer.");
    EXPECT_EQ (controller->sessionCode, "");
    EXPECT_FALSE (controller->lookupPending());
    EXPECT_FALSE (controller->session().live());
    EXPECT_FALSE (settingsFile().loadFileAsString().contains ("sessionCode"));

    // Gives a wrongly started join time to show up in the relay's log. Joins of other roles may
    // stand there too, so only the artist's count.
    pumpFor (300);
    for (const auto& join : studio.relayEvents ("join"))
        EXPECT_NE (join["message"]["role"].toString(), "artist");
}

TEST_F (JoiningTest, LookupMissJoinsTheRelayOnTheNextTick)
{
    auto controller = makeController();
    // The last session's connection was bad: its raised cushion is not this one's.
    controller->engine.queue.level = 3;
    controller->connect (studio.code());

    ASSERT_TRUE (pumpUntil ([&] { return controller->session().live(); }, joinTimeoutMs));
    EXPECT_EQ (controller->engine.queue.level.load(), 0);
    // The tick count is taken as soon as the session is seen live. A join left to the reconnect
    // timer would come up to 40 ticks later, so a difference of at most 1 shows that the first
    // attempt skips that wait.
    const auto tickAtLive = controller->ticks();
    ASSERT_TRUE (pumpUntil ([&] { return controller->relay.socket.isOpen(); }, 1000));
    EXPECT_LE (controller->ticks() - tickAtLive, 1) << "not 2 s later";
}

TEST_F (JoiningTest, CloudSessionWithoutItsBeatIsNotJoined)
{
    // The lookup finds the booth, but its beat does not come: the service
    // fails on the file, or the booth names a time signature with no bars.
    struct Case
    {
        const char* name;
        const char* query;
    };
    // Each query is appended to the same booth's address and breaks one thing: the download of the
    // file, or the bar length, which a denominator of 0 leaves undefined.
    const Case cases[] = {
        { "the file answers 500", "&file_status=500" },
        { "a time signature over 0", "&denominator=0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::String boothCode = "BCDE2345";
        studio.post ("/studio/booth?code=" + boothCode + "&beat=clicks&encoding=wav&seconds=1" + c.query);

        auto controller = makeController();
        controller->connect (boothCode);

        // The lookup counts as pending until the beat has failed, so the error can be checked
        // directly once it is over. Waiting for live() would time out, since neither case gets
        // there.
        ASSERT_TRUE (pumpUntil ([&] { return ! controller->lookupPending(); }, joinTimeoutMs));
        EXPECT_EQ (controller->session().sessionError, "Couldn't load the beat. Check your internet and try again.");
        EXPECT_FALSE (controller->session().live()) << "not taken for a live session";
        EXPECT_EQ (controller->cloudBeat(), nullptr);
        EXPECT_FALSE (controller->relay.socket.isOpen());
    }
}

TEST_F (JoiningTest, TwoQuickConnectsActOnTheSecondOnly)
{
    // The first code is a cloud session: acting on its answer would show the
    // beat error instead of joining the second code's room.
    const juce::String boothCode = "BCDE2345";
    studio.post ("/studio/booth?code=" + boothCode + "&beat=clicks&encoding=wav&seconds=1");

    auto controller = makeController();
    // No messages are pumped between the two calls, so the second comes while the first lookup is
    // still pending.
    controller->connect (boothCode);
    controller->connect (studio.code());

    ASSERT_TRUE (pumpUntil ([&] { return welcomed (*controller); }, joinTimeoutMs));
    pumpFor (300); // both answers are in by now
    EXPECT_EQ (controller->session().sessionError, "");
    EXPECT_EQ (controller->sessionCode, studio.code());

    for (const auto& join : studio.relayEvents ("join"))
        EXPECT_EQ (join["message"]["room"].toString(), studio.code());
}

TEST_F (JoiningTest, QuittingDuringALookupDoesNothingAfterwards)
{
    // A 404 is a lookup miss, which sends the controller on to the relay, so a late answer that
    // still acted would show up as a join. The half second of delay leaves time to destroy a
    // controller in between.
    yb::test::ChildServer slowService ({ yb::test::fixturePath ("http_echo.py"), "--delay", "0.5", "--status", "404" });
    ASSERT_TRUE (slowService.started());

    // A controller that stays shows the slow answer does arrive and act.
    auto staying = makeController (slowService.baseUrl());
    staying->connect (studio.code());

    // The quitter goes while its request is with the service (half-way
    // through the service's delay), so that the answer comes after it.
    auto quitting = makeController (slowService.baseUrl());
    quitting->connect (studio.code());
    ASSERT_TRUE (quitting->lookupPending());
    // A plain sleep, not pumpFor: this thread handles no messages meanwhile, so the lookup is
    // still pending when the controller is destroyed.
    juce::Thread::sleep (250);
    quitting = nullptr;

    ASSERT_TRUE (pumpUntil ([&] { return staying->session().live(); }, joinTimeoutMs));
    ASSERT_TRUE (pumpUntil ([&] { return welcomed (*staying); }, joinTimeoutMs));
    pumpFor (1200); // the quitter's answer has come and found it gone

    // Only the controller that stayed joined the room, and nothing disturbed
    // it. (An answer acting on the quitter itself would touch freed memory,
    // which the asan preset reports.)
    juce::Array<juce::var> artistJoins;
    for (const auto& join : studio.relayEvents ("join"))
        if (join["message"]["role"].toString() == "artist")
            artistJoins.add (join);

    // Both controllers use the same code, so the room cannot tell them apart; the number of artist
    // joins does.
    ASSERT_EQ (artistJoins.size(), 1);
    EXPECT_EQ (artistJoins[0]["message"]["room"].toString(), studio.code());
    EXPECT_EQ (studio.relayEvents ("connect").size(), studio.relayEvents ("join").size())
        << "no connection that never joined";
    EXPECT_TRUE (welcomed (*staying));
    EXPECT_TRUE (staying->relay.joined.load());
    EXPECT_EQ (staying->session().sessionError, "");
    EXPECT_FALSE (staying->lookupPending());
}

TEST_F (JoiningTest, LostRelayIsRejoinedEveryTwoSeconds)
{
    auto controller = makeController();
    controller->connect (studio.code());
    ASSERT_TRUE (pumpUntil ([&] { return welcomed (*controller); }, joinTimeoutMs));

    // The outage is set before the connection is cut; the other way round, a quick reconnect could
    // get through. Its 60 seconds outlast the two waits below, 5 s and 15 s at most, so it ends
    // when the test says so.
    studio.post ("/studio/relay/down?seconds=60");
    studio.post ("/studio/relay/drop");

    ASSERT_TRUE (pumpUntil ([&] { return controller->session().sessionError == juce::String::fromUTF8 ("Connection lost. Reconnecting\xe2\x80\xa6"); },
                            5000));
    EXPECT_TRUE (controller->session().live()) << "a lost connection does not end the session";

    ASSERT_TRUE (pumpUntil ([&] { return studio.relayEvents ("turned away").size() >= 3; }, 15000));
    const auto attempts = studio.relayEvents ("turned away");
    for (int i = 1; i < attempts.size(); ++i)
    {
        // Forty ticks are 2 s, or 50 ms each, so the lower bound of 1.7 s leaves 0.3 s, about 6
        // ticks, for an uneven timer.
        const auto gap = (double) attempts[i]["t"] - (double) attempts[i - 1]["t"];
        // 40 ticks with the socket closed, plus the time the failed attempt
        // took to close it again.
        EXPECT_GE (gap, 1.7) << "attempt " << i;
        EXPECT_LE (gap, 5.0) << "attempt " << i;
    }

    studio.post ("/studio/relay/down?seconds=0");
    EXPECT_TRUE (pumpUntil ([&] { return welcomed (*controller); }, joinTimeoutMs)) << "back after the outage";
}

TEST_F (JoiningTest, RefusalBeforeTheProducerWasSeenStopsRetrying)
{
    // Set before the controller exists, so that its very first attempt is refused and the producer
    // is never seen.
    studio.post ("/studio/relay/refuse?text=" + juce::URL::addEscapeChars ("no such room", true) + "&times=-1");

    auto controller = makeController();
    controller->connect (studio.code());

    ASSERT_TRUE (pumpUntil ([&] { return controller->session().sessionError == "No such room."; }, joinTimeoutMs));
    EXPECT_FALSE (controller->session().live());

    const auto attempts = studio.relayEvents ("connect").size();
    // Longer than the 2 s between reconnects, so a retry would have raised the count by now.
    pumpFor (2500);
    EXPECT_EQ (studio.relayEvents ("connect").size(), attempts) << "no retry after a refusal";
}

TEST_F (JoiningTest, RefusalAfterTheProducerWasSeenLeavesTheSession)
{
    auto controller = makeController();
    controller->connect (studio.code());
    ASSERT_TRUE (pumpUntil ([&] { return (controller->session().state == yb::LiveSession::State::inSession); }, joinTimeoutMs));

    studio.post ("/studio/relay/error?text=" + juce::URL::addEscapeChars ("the room was closed", true));

    ASSERT_TRUE (pumpUntil ([&] { return controller->session().sessionError == "The room was closed."; }, 5000));
    // Unlike a dropped connection, which leaves the session live and retrying, an error from the
    // relay ends it and closes the socket. The code stays.
    EXPECT_FALSE (controller->session().live());
    EXPECT_FALSE ((controller->session().state == yb::LiveSession::State::inSession));
    EXPECT_FALSE (controller->relay.socket.isOpen());
    EXPECT_EQ (controller->sessionCode, studio.code()) << "kept for the next start";
}

TEST_F (JoiningTest, ProducerLeavingIsShownAndItsReturnWelcomesAgain)
{
    auto controller = makeController();
    controller->connect (studio.code());
    ASSERT_TRUE (pumpUntil ([&] { return welcomed (*controller); }, joinTimeoutMs));

    studio.post ("/studio/producer/leave");
    ASSERT_TRUE (pumpUntil ([&] { return controller->session().sessionError == "The producer dropped out. Waiting for them to come back..."; },
                            5000));
    EXPECT_FALSE (welcomed (*controller));

    // No connect() follows: the artist's session has to outlive the producer's absence for the
    // return to be welcomed.
    studio.post ("/studio/producer/join");
    EXPECT_TRUE (pumpUntil ([&] { return welcomed (*controller); }, joinTimeoutMs));
    EXPECT_EQ (controller->session().sessionError, "") << "cleared by the producer's first message";
}

TEST_F (JoiningTest, OnlyAnExactWelcomeOpensTheConversation)
{
    // Keeps the studio's producer from answering the hello by itself, so that the test decides
    // when and in what form a welcome comes.
    studio.post ("/studio/producer/config", R"({"welcome": false})");

    auto controller = makeController();
    controller->connect (studio.code());
    // The hello shows that the artist is in the room; anything sent earlier might miss it and pass
    // the checks below for the wrong reason.
    ASSERT_TRUE (pumpUntil ([&] { return studio.producerReceived ("RSHI").size() >= 1; }, joinTimeoutMs));

    // Before the welcome everything is dropped, a welcome with a byte too many too.
    const char longWelcome[] = { 'K', 'W', 'S', 'R', 0 };
    // sizeof gives 5, the extra zero included, since the array is filled from single characters
    // and gets no terminator of its own.
    studio.postBytes ("/studio/producer/send", juce::MemoryBlock (longWelcome, sizeof (longWelcome)));
    studio.post ("/studio/producer/send?msg=rsps&allowed=1");
    pumpFor (300);
    EXPECT_FALSE (welcomed (*controller));
    // The permission sent above went the way of everything before the welcome, which is why the
    // test sends it again afterwards.
    EXPECT_FALSE (controller->session().transportAllowed);

    studio.post ("/studio/producer/send?msg=rswk");
    ASSERT_TRUE (pumpUntil ([&] { return welcomed (*controller); }, 5000));
    ASSERT_TRUE (pumpUntil ([&] { return studio.producerReceived ("RSAI").size() == 1; }, 5000));

    studio.post ("/studio/producer/send?msg=rsps&allowed=1");
    studio.post ("/studio/producer/send?msg=rslp&start=4&length=8");
    // The blanks and the control character around the name are to be stripped, leaving "Dre". The
    // space after \x01 also ends the escape, which would otherwise take in any hex digits that
    // follow.
    studio.post ("/studio/producer/send?msg=rsai&name=" + juce::URL::addEscapeChars (" Dre\x01 ", true));
    // The three arrive in order; waiting for the last one covers them all.
    ASSERT_TRUE (pumpUntil ([&] { return controller->session().producerName.isNotEmpty(); }, 5000));
    EXPECT_TRUE (controller->session().transportAllowed);
    EXPECT_EQ (controller->session().loopStart, 4.0);
    EXPECT_EQ (controller->session().producerName, "Dre");

    // A second welcome changes nothing: no second name goes out.
    studio.post ("/studio/producer/send?msg=rswk");
    pumpFor (300);
    EXPECT_TRUE (welcomed (*controller));
    EXPECT_EQ (studio.producerReceived ("RSAI").size(), 1);
}

TEST_F (JoiningTest, SavedCodeIsJoinedAtStart)
{
    {
        // The inner scope closes this SettingsFile before the controller opens the same file.
        yb::SettingsFile saved (settingsFile());
        saved.setValue (yb::settingsKeys::sessionCode, studio.code());
    }

    auto controller = makeController();
    // The code is there as soon as the constructor returns; no connect() is called, and the join
    // follows while messages are pumped.
    EXPECT_EQ (controller->sessionCode, studio.code());
    EXPECT_TRUE (pumpUntil ([&] { return welcomed (*controller); }, joinTimeoutMs));
}
