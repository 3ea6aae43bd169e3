/*
 * Calls one yb::WebSocket from several threads at once and checks the order of messages, the count
 * of pending sends and the thread of the callbacks. The test body runs on the message thread, so
 * callbacks are expected only while it pumps; that is why they can fill plain vectors and string
 * arrays without a lock. The flags shared with worker threads are atomic.
 */
#include <gtest/gtest.h>

#include "protocol/ScriptedRelay.h"
#include "protocol/WebSocket.h"

#include <numeric>
#include <thread>

using yb::test::pumpUntil;
using yb::test::ScriptedRelay;

namespace
{
// Eight bytes: two 32-bit integers in the machine's own byte order. onBinary reads them back in
// the same process, so no conversion is needed.
juce::MemoryBlock stamp (int sender, int sequence)
{
    const int32_t words[] = { sender, sequence };
    return { words, sizeof (words) };
}

TEST (WebSocketThreads, SendsFromManyThreadsKeepEachThreadsOrder)
{
    ScriptedRelay server (R"({"*": [{"echo": true}]})");
    ASSERT_TRUE (server.started());

    constexpr int senders = 4;
    constexpr int perSender = 200;

    yb::WebSocket socket;
    std::vector<std::vector<int>> echoed (senders);
    int received = 0;
    socket.onBinary = [&] (const juce::MemoryBlock& block)
    {
        ASSERT_EQ (block.getSize(), 8u);
        const auto* words = static_cast<const int32_t*> (block.getData());
        echoed[(size_t) words[0]].push_back (words[1]);
        ++received;
    };
    socket.open (server.url());

    std::atomic<bool> sending { true };
    std::vector<std::thread> threads;

    // s is captured by value, since the loop changes it while the threads run.
    for (int s = 0; s < senders; ++s)
        threads.emplace_back ([&socket, s]
        {
            for (int i = 0; i < perSender; ++i)
                EXPECT_TRUE (socket.sendBinary (stamp (s, i)));
        });

    std::thread watcher ([&]
    {
        while (sending)
        {
            EXPECT_GE (socket.pendingSends(), 0);
            EXPECT_TRUE (socket.isOpen());
        }
    });

    // The joins hold up the message thread, so echoes gather until pumpUntil delivers all 4 * 200
    // = 800.
    for (auto& t : threads)
        t.join();

    ASSERT_TRUE (pumpUntil ([&] { return received == senders * perSender; }, 10000));
    sending = false;
    watcher.join();

    // The senders may interleave in any way, but each one's numbers must read 0 to 199 without a
    // gap, repeat or swap.
    for (int s = 0; s < senders; ++s)
    {
        std::vector<int> expected (perSender);
        std::iota (expected.begin(), expected.end(), 0);
        EXPECT_EQ (echoed[(size_t) s], expected) << "sender " << s;
    }

    EXPECT_TRUE (pumpUntil ([&] { return socket.pendingSends() == 0; }, 2000));
}

TEST (WebSocketThreads, OpenAndCloseOnOneThreadWhileAnotherSends)
{
    ScriptedRelay server (R"({"*": [{"greet": true}, {"echo": true}]})");
    ASSERT_TRUE (server.started());

    yb::WebSocket socket;
    std::atomic<bool> offMessageThread { false };
    juce::StringArray texts;
    const auto note = [&]
    {
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            offMessageThread = true;
    };
    socket.onText = [&] (const juce::String& text) { note(); texts.add (text); };
    socket.onClose = [&] (const juce::String&) { note(); };

    std::atomic<bool> churning { true };
    std::thread sender ([&]
    {
        // Refused whenever the socket is closed, so the result is ignored.
        while (churning)
            socket.sendText ("noise");
    });

    std::thread opener ([&]
    {
        for (int i = 0; i < 40; ++i)
        {
            socket.open (server.url ("/churn"));
            // Waits of 0, 1, 2 and 3 ms let close() meet the connection at different stages.
            std::this_thread::sleep_for (std::chrono::milliseconds (i % 4));
            socket.close();
        }
    });

    yb::test::pumpFor (200);
    // The opener ends first, while sends go on, so its last close() is what makes isOpen() false
    // below.
    opener.join();
    churning = false;
    sender.join();
    EXPECT_FALSE (socket.isOpen());

    // The socket is still usable, and hears only its last connection.
    yb::test::pumpFor (100);
    texts.clear();
    socket.open (server.url ("/last"));
    socket.sendText ("final");
    ASSERT_TRUE (pumpUntil ([&] { return texts.size() == 2; }, 5000));
    EXPECT_EQ (texts, juce::StringArray ({ "/last", "final" }));
    EXPECT_FALSE (offMessageThread);
}
} // namespace
