/*
 * Drives yb::WebSocket against local scripted servers and checks what reaches its callbacks, when,
 * and on which thread. A server takes a JSON script that maps a path, or * for any, to the steps
 * it plays. The tests set the callbacks before open(), and expect them to run only while pumpUntil
 * or pumpFor turns the message loop. A check that something does not happen therefore pumps for a
 * fixed time first.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "protocol/ScriptedRelay.h"
#include "protocol/WebSocket.h"
#include "support/SilentPath.h"

using yb::test::messagesOf;
using yb::test::pumpFor;
using yb::test::pumpUntil;
using yb::test::ScriptedRelay;

namespace
{
// What reached the callbacks, and whether each arrived on the message thread.
struct Events
{
    // The callbacks capture this, so an Events must stay where it was built while the socket can
    // still deliver. Setting onClose again, as one test does, replaces the handler made here.
    explicit Events (yb::WebSocket& socket)
    {
        socket.onText = [this] (const juce::String& text) { note(); texts.add (text); };
        socket.onBinary = [this] (const juce::MemoryBlock& block) { note(); binaries.push_back (block); };
        socket.onClose = [this] (const juce::String& reason) { note(); closes.add (reason); };
    }

    void note()
    {
        // Stays true once set, so one callback on the wrong thread is seen even after many right
        // ones.
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            offMessageThread = true;
    }

    size_t count() const { return (size_t) texts.size() + binaries.size() + (size_t) closes.size(); }

    juce::StringArray texts;
    std::vector<juce::MemoryBlock> binaries;
    juce::StringArray closes;
    bool offMessageThread = false;
};

juce::MemoryBlock pattern (size_t size)
{
    juce::MemoryBlock block (size);

    // 251 is a prime, so the pattern does not line up with power-of-two buffers: byte 256 holds 5,
    // not 0, and a lost or repeated chunk shows. The relay's binary_size step has to send the same
    // bytes.
    for (size_t i = 0; i < size; ++i)
        block[i] = (char) (i % 251);

    return block;
}

// MemoryBlock's own comparison hands memcmp a null pointer for empty blocks.
bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && (a.isEmpty() || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
}

// Port 0 lets the system pick a free port. The probe closes on return, so the port is left without
// a listener and a connection to it is refused.
int freeLoopbackPort()
{
    juce::StreamingSocket probe;
    probe.createListener (0, "127.0.0.1");
    return probe.getBoundPort();
}

juce::String refusedUrl()
{
    return "ws://127.0.0.1:" + juce::String (freeLoopbackPort()) + "/";
}

// Sends from the test right after open(), before any handshake could be done.
TEST (WebSocket, SendsRightAfterOpenArriveInOrderAndComeBack)
{
    ScriptedRelay server (R"({"*": [{"echo": true}]})");
    ASSERT_TRUE (server.started());

    yb::WebSocket socket;
    Events events (socket);
    socket.open (server.url ("/echo"));
    // True from open() on, before the handshake is done; sends are queued meanwhile.
    EXPECT_TRUE (socket.isOpen());

    // The empty text and the empty block must arrive as messages of their own.
    const juce::StringArray texts { "one", juce::String::fromUTF8 ("h\xc3\xa9llo \xe2\x9c\x93"), "{\"json\": [1, 2]}", "" };
    std::vector<juce::MemoryBlock> blocks { pattern (3), pattern (0), pattern (70000) };

    // The order is text 0, block 0, text 1, block 1, text 2, block 2, text 3. So text i is message
    // 2i in the server's log and block i is message 2i + 1; the 70000 bytes are message 5.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE (socket.sendText (texts[i]));

        if (i < 3)
            EXPECT_TRUE (socket.sendBinary (blocks[(size_t) i]));
    }

    ASSERT_TRUE (pumpUntil ([&] { return events.texts.size() == 4 && events.binaries.size() == 3; }, 5000));
    EXPECT_EQ (events.texts, texts);

    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_TRUE (sameBytes (events.binaries[i], blocks[i])) << i;

    EXPECT_TRUE (pumpUntil ([&] { return socket.pendingSends() == 0; }, 2000));
    EXPECT_TRUE (events.closes.isEmpty());
    EXPECT_FALSE (events.offMessageThread);

    // The server saw them interleaved as sent.
    const auto log = server.log();
    const auto received = messagesOf (log, 0);
    ASSERT_EQ (received.size(), 7);
    EXPECT_EQ (received[0]["text"].toString(), "one");
    EXPECT_EQ ((int) received[1]["size"], 3);
    EXPECT_EQ (received[2]["text"].toString(), texts[1]);
    EXPECT_EQ ((int) received[3]["size"], 0);
    EXPECT_EQ ((int) received[5]["size"], 70000);
    EXPECT_EQ (received[6]["text"].toString(), "");
}

TEST (WebSocket, MessagesUpToTheLimitArriveWholeAndLargerOnesEndTheConnection)
{
    const auto limit = (int) yb::WebSocket::maxMessageSize;
    ScriptedRelay server ("{\"/exact\": [{\"binary_size\": " + juce::String (limit) + "}, {\"text\": \"after\"}],"
                          " \"/over\": [{\"binary_size\": " + juce::String (limit + 1) + "}]}");
    ASSERT_TRUE (server.started());

    {
        SCOPED_TRACE ("exactly the limit");
        yb::WebSocket socket;
        Events events (socket);
        socket.open (server.url ("/exact"));
        // The text follows the block, so once it is here the block must be too. A close also ends
        // the wait, so a failure shows at once instead of after ten seconds.
        ASSERT_TRUE (pumpUntil ([&] { return events.texts.size() == 1 || ! events.closes.isEmpty(); }, 10000));
        ASSERT_EQ (events.binaries.size(), 1u);
        EXPECT_TRUE (sameBytes (events.binaries[0], pattern ((size_t) limit)));
        EXPECT_TRUE (events.closes.isEmpty());
        EXPECT_TRUE (socket.isOpen());
    }
    {
        SCOPED_TRACE ("one byte over");
        yb::WebSocket socket;
        Events events (socket);
        socket.open (server.url ("/over"));
        ASSERT_TRUE (pumpUntil ([&] { return ! events.closes.isEmpty(); }, 10000));
        // Time for a second close or a late block to turn up, which the next checks would catch.
        pumpFor (200);
        EXPECT_TRUE (events.binaries.empty());
        EXPECT_EQ (events.closes.size(), 1);
        EXPECT_TRUE (events.closes[0].isNotEmpty());
        EXPECT_FALSE (socket.isOpen());
        EXPECT_FALSE (socket.sendText ("too late"));
    }
}

TEST (WebSocket, AServerThatNeverAnswersTheHandshakeIsGivenUpAfterTenSeconds)
{
    ScriptedRelay silent ("", { "--silent" });
    ASSERT_TRUE (silent.started());

    yb::WebSocket socket;
    Events events (socket);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    socket.open (silent.url());
    EXPECT_TRUE (socket.sendText ("queued while connecting"));

    // The wait is longer than the 12 seconds allowed below, so a slightly late timeout fails with
    // its measured time.
    ASSERT_TRUE (pumpUntil ([&] { return ! events.closes.isEmpty(); }, 14000));
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    EXPECT_GT (seconds, 9.5);
    EXPECT_LT (seconds, 12.0);
    EXPECT_FALSE (socket.isOpen());
    EXPECT_TRUE (events.closes[0].isNotEmpty());
    // The text queued at the start no longer counts once the connection is given up.
    EXPECT_EQ (socket.pendingSends(), 0);
}

TEST (WebSocket, AQuietRelayIsKeptButASilentPathEndsTheConnectionWithinTheIdleTimeout)
{
    ScriptedRelay server (R"({"*": [{"greet": true}, {"echo": true}]})");
    ASSERT_TRUE (server.started());
    yb::test::SilentPath path (server.port());
    ASSERT_TRUE (path.started());

    constexpr int idleMs = 1000;
    yb::WebSocket socket;
    socket.setIdleTimeoutForTesting (std::chrono::milliseconds (idleMs));
    Events events (socket);
    // The socket talks to the path, which stands between it and the relay, so the test can stop
    // the traffic without closing either end.
    socket.open ("ws://127.0.0.1:" + juce::String (path.port()) + "/quiet");
    ASSERT_TRUE (pumpUntil ([&] { return events.texts.size() == 1; }, 5000));

    // A relay with nothing to say for several idle times is still there:
    // it answers the pings.
    pumpFor (3 * idleMs);
    EXPECT_TRUE (events.closes.isEmpty());
    EXPECT_TRUE (socket.sendText ("still here"));
    ASSERT_TRUE (pumpUntil ([&] { return events.texts.size() == 2; }, 2000));

    // A path that carries nothing any more, with both ends still open: no
    // write fails, so only the missing answers can tell.
    path.goSilent();
    const auto silentAt = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (socket.sendText ("into the silence"));

    ASSERT_TRUE (pumpUntil ([&] { return ! events.closes.isEmpty(); }, idleMs + 1500));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - silentAt, idleMs / 2.0) << "not before a ping went unanswered";
    EXPECT_FALSE (socket.isOpen());
    pumpFor (200);
    EXPECT_EQ (events.closes.size(), 1);
    EXPECT_EQ (events.texts.size(), 2);
}

TEST (WebSocket, AFailureIsReportedOnceAndEndsIsOpen)
{
    ScriptedRelay server (R"({"/close": [{"greet": true}, {"close": 1001}], "/drop": [{"greet": true}, {"drop": true}]})");
    ASSERT_TRUE (server.started());

    // A refused connect, a close frame with code 1001 and a dropped connection must all look the
    // same to the caller.
    for (const auto& url : { refusedUrl(), server.url ("/close"), server.url ("/drop") })
    {
        SCOPED_TRACE (url);
        yb::WebSocket socket;
        Events events (socket);
        // Starts as true so that the check fails unless the callback ran and saw isOpen() return
        // false.
        bool openDuringClose = true;
        socket.onClose = [&] (const juce::String& reason)
        {
            events.closes.add (reason);
            openDuringClose = socket.isOpen();
        };

        socket.open (url);
        EXPECT_TRUE (socket.isOpen());
        ASSERT_TRUE (pumpUntil ([&] { return ! events.closes.isEmpty(); }, 5000));
        pumpFor (200);
        EXPECT_EQ (events.closes.size(), 1);
        EXPECT_TRUE (events.closes[0].isNotEmpty());
        EXPECT_FALSE (openDuringClose);
        EXPECT_FALSE (socket.sendText ("after the failure"));
    }
}

TEST (WebSocket, BadAddressesAreReportedOnTheMessageThread)
{
    for (const juce::String url : { "http://127.0.0.1/", "nonsense", "ws://", "ws://:80/", "ws://host:0/",
                                    "ws://host:99999/", "wss://user@host/", "ws://[::1/" })
    {
        SCOPED_TRACE (url);
        yb::WebSocket socket;
        Events events (socket);
        socket.open (url);
        // Unlike a refused connection, a malformed address does not make the socket open even for
        // a moment, so the send is refused at once.
        EXPECT_FALSE (socket.isOpen());
        EXPECT_FALSE (socket.sendText ("x"));
        EXPECT_TRUE (events.closes.isEmpty()); // not before the message loop runs
        ASSERT_TRUE (pumpUntil ([&] { return ! events.closes.isEmpty(); }, 2000));
        EXPECT_EQ (events.closes[0], "bad address: " + url);
        EXPECT_FALSE (events.offMessageThread);
    }
}

TEST (WebSocket, CloseRightAfterOpenDeliversNothing)
{
    ScriptedRelay server (R"({"*": [{"greet": true}, {"binary": "0102"}]})");
    ASSERT_TRUE (server.started());

    // close() has to stop three kinds of event: a greeting on its way, a connect failure and, for
    // the malformed address, a report that waits for the message loop.
    for (const auto& url : { server.url ("/greet"), refusedUrl(), juce::String ("nonsense") })
    {
        SCOPED_TRACE (url);
        yb::WebSocket socket;
        Events events (socket);
        socket.open (url);
        socket.close();
        EXPECT_FALSE (socket.isOpen());
        pumpFor (400);
        EXPECT_EQ (events.count(), 0u);
    }
}

TEST (WebSocket, OnlyTheSecondOfTwoOpensIsHeard)
{
    ScriptedRelay server (R"({"*": [{"greet": true}, {"echo": true}]})");
    ASSERT_TRUE (server.started());

    yb::WebSocket socket;
    Events events (socket);
    socket.open (server.url ("/first"));
    socket.sendText ("to the first");
    socket.open (server.url ("/second"));
    socket.sendText ("to the second");

    ASSERT_TRUE (pumpUntil ([&] { return events.texts.size() >= 2; }, 5000));
    pumpFor (300);
    // The greeting is the path, so anything heard from the first connection would show up as
    // "/first" or "to the first".
    EXPECT_EQ (events.texts, juce::StringArray ({ "/second", "to the second" }));
    EXPECT_TRUE (events.closes.isEmpty());
}

TEST (WebSocket, PendingSendsStartAtZeroOnEveryConnection)
{
    ScriptedRelay silent ("", { "--silent" });
    ScriptedRelay echo (R"({"*": [{"echo": true}]})");
    ASSERT_TRUE (silent.started() && echo.started());

    yb::WebSocket socket;
    Events events (socket);
    EXPECT_EQ (socket.pendingSends(), 0);

    // Nothing can go out before the handshake, which never comes.
    socket.open (silent.url());
    EXPECT_EQ (socket.pendingSends(), 0);

    for (int i = 0; i < 3; ++i)
        socket.sendText ("stuck " + juce::String (i));

    pumpFor (100);
    EXPECT_EQ (socket.pendingSends(), 3);

    socket.open (echo.url());
    // The three stuck sends belonged to the old connection and must not be carried over.
    EXPECT_EQ (socket.pendingSends(), 0);
    socket.sendBinary (pattern (1 << 20));
    // Below zero would mean that the end of an old send was counted against the new connection.
    // The exact number depends on timing, so only this bound is checked.
    EXPECT_GE (socket.pendingSends(), 0);
    ASSERT_TRUE (pumpUntil ([&] { return events.binaries.size() == 1; }, 5000));
    EXPECT_EQ (socket.pendingSends(), 0);
}

TEST (WebSocket, CloseSendsTheNormalClosureCodeAndReportsNothing)
{
    ScriptedRelay server (R"({"*": [{"greet": true}]})");
    ASSERT_TRUE (server.started());

    yb::WebSocket socket;
    Events events (socket);
    socket.open (server.url ("/bye"));
    ASSERT_TRUE (pumpUntil ([&] { return events.texts.size() == 1; }, 5000));

    socket.close();
    EXPECT_FALSE (socket.isOpen());
    EXPECT_FALSE (socket.sendText ("after close"));

    // close() may return before the server has read the close frame, so the test waits until the
    // log marks the connection as done. 1000 is the WebSocket protocol's code for a normal
    // closure.
    const auto log = server.waitForLog ([] (const juce::var& l) { return (bool) l[0]["done"]; });
    EXPECT_EQ ((int) log[0]["close_code"], 1000);
    pumpFor (100);
    EXPECT_TRUE (events.closes.isEmpty());
}

TEST (WebSocket, NothingArrivesAfterTheSocketIsDestroyed)
{
    ScriptedRelay server (R"({"*": [{"echo": true}]})");
    ASSERT_TRUE (server.started());

    // Lives outside the block, because a callback that ran after the socket is gone would still
    // write to it.
    int delivered = 0;
    {
        auto socket = std::make_unique<yb::WebSocket>();
        socket->onBinary = [&] (const juce::MemoryBlock&) { ++delivered; };
        socket->onClose = [&] (const juce::String&) { ++delivered; };
        socket->open (server.url());

        for (int i = 0; i < 50; ++i)
            socket->sendBinary (pattern (1000));

        // Let the first echoes be posted but not delivered.
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;

        // Sleeping instead of pumping is the point: the message loop stands still, so echoes that
        // come back stay undelivered until the socket is destroyed at the end of the block. Ten
        // logged messages show that the server is busy echoing.
        while (server.log()[0]["messages"].size() < 10 && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (5);
    }

    // Only now could callbacks that were left waiting run.
    pumpFor (300);
    EXPECT_EQ (delivered, 0);
}
} // namespace
