/*
 * Runs yb::RelayClient against a scripted WebSocket server on this machine, or hands texts
 * straight to handleText where no connection is needed. Events turns the client's callbacks into
 * lines of text, so one comparison covers both what was reported and in which order. A test with a
 * connection joins, runs the message loop until an expected line or flag appears, and then
 * compares. What the client sent is read back from the server's log, where connections are
 * numbered from 0 in the order they were made.
 */
#include <gtest/gtest.h>

#include "base/Config.h"
#include "protocol/RelayClient.h"
#include "protocol/ScriptedRelay.h"

using yb::test::messagesOf;
using yb::test::pumpFor;
using yb::test::pumpUntil;
using yb::test::ScriptedRelay;

namespace
{
// Every callback of the client, written as one line each, in order.
struct Events
{
    // The callbacks capture this, so an Events object must stay in place for as long as the client
    // may call it. It takes over the six callbacks set here; a test that assigns one of them
    // afterwards replaces the recording and has to add the line itself.
    explicit Events (yb::RelayClient& client)
    {
        client.onJoined = [this] { lines.add ("joined"); };
        // The cast makes the lines read "peer 1" and "peer 0"; the fatal flag of an error is
        // written the same way.
        client.onPeer = [this] (bool present) { lines.add ("peer " + juce::String ((int) present)); };
        client.onMessage = [this] (const juce::MemoryBlock& block) { lines.add ("message " + hex (block)); };
        client.onError = [this] (const juce::String& text, bool fatal)
        {
            lines.add ("error " + text + " " + juce::String ((int) fatal));
        };
        client.onUdp = [this] (const juce::String& host, int port, const juce::MemoryBlock& id)
        {
            lines.add ("udp " + host + " " + juce::String (port) + " " + hex (id));
        };
        client.onUdpDirect = [this] (const juce::MemoryBlock& key, const std::vector<yb::RelayClient::Address>& to)
        {
            // With no addresses the joined text is empty, so the line ends in the space after the
            // key, as in "direct ff ".
            juce::StringArray addresses;

            for (const auto& [host, port] : to)
                addresses.add (host + ":" + juce::String (port));

            lines.add ("direct " + hex (key) + " " + addresses.joinIntoString (","));
        };
    }

    // Group size 0 leaves out the spaces between bytes: 03 04 becomes "0304".
    static juce::String hex (const juce::MemoryBlock& block) { return juce::String::toHexString (block.getData(), (int) block.getSize(), 0); }

    // Matches a whole line, not a part of one.
    bool has (const juce::String& line) const { return lines.contains (line); }

    juce::StringArray lines;
};

// The properties keep the order in which they were parsed, so the result shows the order of the
// keys in the sent text. A value that is not an object gives an empty list.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;

    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.add (property.name.toString());

    return keys;
}

// The join message the server got on connection index.
juce::var joinOf (const ScriptedRelay& server, int index)
{
    // The join may not be in the log yet when a test asks, so this polls until the connection has
    // a message. If the wait runs out, the index below finds nothing and the result has no keys,
    // which makes the caller's comparison fail rather than crash.
    const auto log = server.waitForLog ([index] (const juce::var& l) { return messagesOf (l, index).size() >= 1; });
    return juce::JSON::parse (messagesOf (log, index)[0]["text"].toString());
}

TEST (RelayClient, JoinMessageCarriesTheKeysThatApplyInOrder)
{
    ScriptedRelay server (R"({"*": []})");
    ASSERT_TRUE (server.started());

    struct Case
    {
        const char* who;
        const char* name;
        const char* token;
        const char* ticket;   // nullptr: join() rather than open()
        juce::StringArray keys;
    };

    // An empty who, name or token leaves its key out. In the last row a ticket takes the place of
    // the token: "tok-1" is set, yet only "ticket" may be sent.
    const Case cases[] = {
        { "", "", "", nullptr, { "role", "room", "moves" } },
        { "", "", "tok-1", nullptr, { "role", "room", "moves", "token" } },
        { "install-7", "", "", nullptr, { "role", "room", "moves", "who" } },
        { "install-7", "Ana \xc3\xb1", "tok-1", nullptr, { "role", "room", "moves", "who", "name", "token" } },
        { "", "Ana", "tok-1", "tick-9", { "role", "room", "moves", "name", "ticket" } },
    };

    // One client serves the whole table and connects anew for each row, so row n is connection n
    // in the log. This also shows that nothing from an earlier row, such as its token, leaks into
    // the next join.
    yb::RelayClient client ("artist");
    int index = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.who) + "|" + c.name + "|" + c.token + "|" + (c.ticket ? c.ticket : "-"));
        client.who = c.who;
        // The name holds UTF-8 bytes (\xc3\xb1 is one letter), which have to be decoded as such to
        // compare equal with the parsed join.
        client.name = juce::String::fromUTF8 (c.name);
        if (c.ticket == nullptr)
        {
            client.join (server.url(), "abcd-2345", c.token);
        }
        else
        {
            // open() is given just the URL and the ticket, so the room and token are set
            // beforehand. The code is cleaned here because the same "ABCD2345" is expected on both
            // paths.
            client.room = yb::cleanCode ("abcd-2345");
            client.token = c.token;
            client.open (server.url(), c.ticket);
        }

        const auto join = joinOf (server, index++);
        EXPECT_EQ (keysOf (join), c.keys);
        EXPECT_EQ (join["role"].toString(), "artist");
        EXPECT_EQ (join["room"].toString(), "ABCD2345");
        // The type is checked first because the cast below would also turn true or the text "1"
        // into 1.
        EXPECT_TRUE (join["moves"].isInt());
        EXPECT_EQ ((int) join["moves"], 1);

        if (keysOf (join).contains ("name"))
            EXPECT_EQ (join["name"].toString(), client.name);
        if (keysOf (join).contains ("token"))
            EXPECT_EQ (join["token"].toString(), c.token);
        if (c.ticket != nullptr)
            EXPECT_EQ (join["ticket"].toString(), c.ticket);
    }
}

TEST (RelayClient, OkStartsTheRoomWithOrWithoutUdp)
{
    ScriptedRelay server (R"({
        "/udp": [{"wait": 1}, {"send": {"ok": true, "peer": true,
                                        "udp": {"id": "0a:FF-zz10", "ip": "203.0.113.5", "port": 4000}}}],
        "/noip": [{"wait": 1}, {"send": {"ok": true, "peer": false, "udp": {"id": "01", "ip": "", "port": 4001}}}],
        "/none": [{"wait": 1}, {"send": {"ok": true}}]})");
    ASSERT_TRUE (server.started());

    struct Case
    {
        juce::String url;
        juce::StringArray lines;
    };

    const auto port = juce::String (server.port());
    // The UDP line comes before "joined", and "peer 1" after it. The id "0a:FF-zz10" keeps its hex
    // digits and becomes 0aff10. An empty ip falls back to the host of the URL, which is why that
    // row connects to "localhost" instead of the address server.url() gives. A peer that is false
    // or left out adds no line.
    const Case cases[] = {
        { server.url ("/udp"), { "udp 203.0.113.5 4000 0aff10", "joined", "peer 1" } },
        { "ws://localhost:" + port + "/noip", { "udp localhost 4001 01", "joined" } },
        { server.url ("/none"), { "joined" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.url);
        yb::RelayClient client ("artist");
        Events events (client);
        client.join (c.url, "ABCD2345", {});
        // join() returns before the relay has answered; the answer is handled once the loop below
        // runs.
        EXPECT_FALSE (client.joined);

        ASSERT_TRUE (pumpUntil ([&] { return events.has ("joined"); }, 5000));
        // Leaves time for an unexpected extra line to arrive before the whole list is compared.
        pumpFor (50);
        EXPECT_EQ (events.lines, c.lines);
        EXPECT_TRUE (client.joined);
        EXPECT_EQ (client.peer.load(), c.lines.contains ("peer 1"));
    }
}

TEST (RelayClient, PeerChangesAndIgnoresWhatIsNotForIt)
{
    // Of these messages four add a line. The texts that are not JSON objects and the objects with
    // "hello", "voice" or "udp_peer" add none. The "ok" message has "peer" false and gives just
    // "joined", although "peer 1" was reported before it. The final "end" tells the test that
    // everything before it has been read.
    ScriptedRelay server (R"({"*": [{"wait": 1},
        {"send": {"ok": false, "peer": true}}, {"text": "not json"}, {"text": "[1, 2]"}, {"send": {"hello": 1}},
        {"send": {"ok": true, "peer": false}}, {"send": {"peer": true}}, {"send": {"voice": {"url": "x"}}},
        {"send": {"udp_peer": true}}, {"send": {"peer": false}}, {"text": "end"}]})");
    ASSERT_TRUE (server.started());

    yb::RelayClient client ("artist");
    Events events (client);
    bool ended = false;
    // This takes the place of the client's own handler, so it has to pass each text on to
    // handleText or the client would read nothing.
    client.socket.onText = [&] (const juce::String& text)
    {
        ended = text == "end";
        client.handleText (text);
    };

    client.join (server.url(), "ABCD2345", {});
    ASSERT_TRUE (pumpUntil ([&] { return ended; }, 5000));

    // {"ok": false, "peer": true} is a presence change, as any message with "peer".
    EXPECT_EQ (events.lines, juce::StringArray ({ "peer 1", "joined", "peer 1", "peer 0" }));
    EXPECT_TRUE (client.joined);
    EXPECT_FALSE (client.peer);
}

// Texts no relay sends, read without a connection. JUCE's reader alone
// recurses once per bracket and runs off the stack on the first two.
TEST (RelayClient, DeeplyNestedTextsAreIgnored)
{
    const auto repeated = [] (const char* text, int times) { return juce::String::repeatedString (text, times); };
    // The third text is nested only about a hundred deep and has a "peer" key at the top. It must
    // still be ignored as a whole, so the depth is judged before any key is acted on.
    const juce::String texts[] = {
        repeated ("[", 200000) + repeated ("]", 200000),
        repeated ("{\"peer\": ", 200000) + "true" + repeated ("}", 200000),
        "{\"peer\": true, \"deep\": " + repeated ("[", 100) + repeated ("]", 100) + "}",
    };

    yb::RelayClient client ("artist");
    Events events (client);

    for (const auto& text : texts)
        client.handleText (text);

    EXPECT_TRUE (events.lines.isEmpty());

    // Shows that the client still reads an ordinary message after the refused ones.
    client.handleText (R"({"peer": true})");
    EXPECT_EQ (events.lines, juce::StringArray ({ "peer 1" }));
}

// Two moves: the first with the given ticket (or none), the second without
// one. A ticket stands in for the account token at the relay it was issued
// for; a move without a ticket must bring the token, even after a ticket.
TEST (RelayClient, MoveRejoinsWithItsTicketOrElseTheAccountToken)
{
    for (const juce::String ticket : { "T-42", "" })
    {
        SCOPED_TRACE ("ticket '" + ticket + "'");
        // The port is not known until the server has started, so the script has {scheme} and
        // {port} where the URL needs them.
        const auto move = ticket.isEmpty() ? juce::String (R"({"url": "{scheme}://127.0.0.1:{port}/second"})")
                                           : R"({"url": "{scheme}://127.0.0.1:{port}/second", "ticket": ")"
                                                 + ticket + "\"}";
        ScriptedRelay server (R"({"/first": [{"wait": 1}, {"send": {"ok": true, "peer": true}}, {"send": {"move": )"
                              + move + R"(}}],
            "/second": [{"wait": 1}, {"send": {"ok": true, "peer": true}},
                        {"send": {"move": {"url": "{scheme}://127.0.0.1:{port}/third"}}}],
            "/third": [{"wait": 1}, {"send": {"ok": true, "peer": true}}]})");
        ASSERT_TRUE (server.started());

        yb::RelayClient client ("artist");
        Events events (client);
        client.join (server.url ("/first"), "ABCD2345", "account-secret");

        // The first connection gives "joined" and "peer 1", and each of the two moves gives "peer
        // 0" and then "peer 1": 2 + 2 + 2 = 6 lines. A move does not report "joined" again.
        ASSERT_TRUE (pumpUntil ([&] { return events.lines.size() == 6; }, 5000));
        // A repeated move or a late "joined" would add a seventh line during this time.
        pumpFor (100);
        EXPECT_EQ (events.lines, juce::StringArray ({ "joined", "peer 1", "peer 0", "peer 1", "peer 0", "peer 1" }));
        EXPECT_TRUE (client.moved);
        EXPECT_TRUE (client.joined);
        EXPECT_TRUE (client.url.endsWith ("/third"));

        const auto first = joinOf (server, 0);
        const auto second = joinOf (server, 1);
        const auto third = joinOf (server, 2);
        EXPECT_EQ (keysOf (first).joinIntoString (","), juce::String ("role,room,moves,token"));
        EXPECT_EQ (first["token"].toString(), "account-secret");

        if (ticket.isNotEmpty())
        {
            EXPECT_EQ (keysOf (second).joinIntoString (","), juce::String ("role,room,moves,ticket"));
            EXPECT_EQ (second["ticket"].toString(), ticket);
        }
        else
        {
            EXPECT_EQ (keysOf (second).joinIntoString (","), juce::String ("role,room,moves,token"));
            EXPECT_EQ (second["token"].toString(), "account-secret");
        }

        // The second move had no ticket in either round. With "T-42" this shows that a ticket is
        // used for one join and that the token is kept for the next.
        EXPECT_EQ (keysOf (third).joinIntoString (","), juce::String ("role,room,moves,token"));
        EXPECT_EQ (third["token"].toString(), "account-secret");
        EXPECT_EQ (second["room"].toString(), "ABCD2345");
        EXPECT_EQ (third["room"].toString(), "ABCD2345");
    }
}

TEST (RelayClient, MoveToAnotherSchemeOrWithoutAUrlIsNotFollowed)
{
    // The connection uses ws, so a move to wss or http is left alone. The other rows have a url
    // that is a number, no url at all, and a move that is a plain string instead of an object.
    for (const juce::String move : { R"({"url": "wss://127.0.0.1:{port}/second", "ticket": "t"})",
                                     R"({"url": "http://127.0.0.1:{port}/second", "ticket": "t"})",
                                     R"({"url": 5, "ticket": "t"})", R"({"ticket": "t"})", R"("ws://x/")" })
    {
        SCOPED_TRACE (move);
        ScriptedRelay server (R"({"*": [{"wait": 1}, {"send": {"ok": true}}, {"send": {"move": )" + move
                              + R"(}}, {"send": {"peer": true}}]})");
        ASSERT_TRUE (server.started());

        yb::RelayClient client ("artist");
        Events events (client);
        client.join (server.url ("/first"), "ABCD2345", "account-secret");

        // The "peer" after the move shows the move has been read.
        ASSERT_TRUE (pumpUntil ([&] { return events.has ("peer 1"); }, 5000));
        // A refused move reports no error and no loss of the peer: the client stays on the
        // connection it has.
        EXPECT_EQ (events.lines, juce::StringArray ({ "joined", "peer 1" }));
        EXPECT_TRUE (client.joined);
        EXPECT_FALSE (client.moved);
        // One entry in the log means that no second connection reached the server.
        EXPECT_EQ (server.log().size(), 1);
    }
}

TEST (RelayClient, ErrorIsFatalClosesTheSocketAndIsTidied)
{
    // A refusal is a sentence or two: it is shown whole, without its control
    // characters, and only a relay's wall of text is cut.
    const juce::String sentence = "This session has ended. Ask your producer for a new code, or check that "
                                  "the code you typed is the one they sent you today.";
    // Ends at 408 characters: ten pieces of 18 and twelve of 19, well over the 300 that are shown.
    juce::String wall;
    for (int i = 0; wall.length() < 400; ++i)
        wall << "Reason " << i << " of many. ";
    ASSERT_GT (sentence.length(), 100); // far longer than a name may be

    struct Case
    {
        juce::String path;
        juce::String sent; // as written in the relay's JSON
        juce::String shown;
    };

    // The escapes become real control characters once the relay's JSON is parsed, and they are
    // removed without leaving a space. Of the wall, pieces 0 to 15 fill 10 * 18 + 6 * 19 = 294
    // characters, so the cut at 300 falls right after the word "Reason" of piece 16.
    const Case cases[] = {
        { "/controls", R"(  Room\u0007 is\u001b full\n )", "Room is full" },
        { "/sentence", " " + sentence + R"(\u0007\n)", sentence },
        { "/wall", wall, wall.substring (0, 300).trim() },
    };

    juce::StringArray paths;
    // Builds one script with a path for each case. The cases connect in table order, so index is
    // also the number of the connection in the log.
    for (const auto& c : cases)
        paths.add ("\"" + c.path + R"(": [{"wait": 1}, {"send": {"error": ")" + c.sent + "\"}}]");

    ScriptedRelay server ("{" + paths.joinIntoString (", ") + "}");
    ASSERT_TRUE (server.started());
    int index = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        yb::RelayClient client ("artist");
        Events events (client);
        client.join (server.url (c.path), "ABCD2345", {});

        ASSERT_TRUE (pumpUntil ([&] { return ! events.lines.isEmpty(); }, 5000));
        // The 1 at the end marks the error as fatal; a lost connection is reported with 0 instead.
        EXPECT_EQ (events.lines[0], "error " + c.shown + " 1");
        EXPECT_FALSE (client.socket.isOpen());
        EXPECT_FALSE (client.joined);

        // The close code is read only after the server has marked this connection as done.
        const auto log = server.waitForLog ([index] (const juce::var& l) { return (bool) l[index]["done"]; });
        // 1000 is WebSocket's code for a normal closure, so the client ended the connection
        // properly instead of dropping it.
        EXPECT_EQ ((int) log[index]["close_code"], 1000);
        pumpFor (100);
        EXPECT_EQ (events.lines.size(), 1); // no "Connection lost" after it
        ++index;
    }
}

TEST (RelayClient, BinaryPassesOnlyOnceJoinedAndGoesBothWays)
{
    ScriptedRelay server (R"({"*": [{"wait": 1}, {"binary": "0102"}, {"send": {"ok": true}}, {"binary": "0304"},
                                    {"wait": 2}, {"drop": true}]})");
    ASSERT_TRUE (server.started());

    yb::RelayClient client ("artist");
    Events events (client);
    // Replaces the callback that Events set, so it adds the "joined" line itself. Sending from
    // inside it shows that the socket can already be written to at that moment.
    client.onJoined = [&]
    {
        events.lines.add ("joined");
        const uint8_t bytes[] = { 5, 6, 7 };
        EXPECT_TRUE (client.socket.sendBinary (juce::MemoryBlock (bytes, sizeof (bytes))));
    };
    client.join (server.url(), "ABCD2345", {});

    ASSERT_TRUE (pumpUntil ([&] { return events.lines.size() == 3; }, 5000));
    // "0102" came before the "ok" and leaves no line. The drop at the end is reported as an error
    // that is not fatal, and it clears joined and peer.
    EXPECT_EQ (events.lines, juce::StringArray ({ "joined", "message 0304", "error Connection lost 0" }));
    EXPECT_FALSE (client.joined);
    EXPECT_FALSE (client.peer);
    // Message 0 is the join text, so the three bytes are message 1.
    EXPECT_EQ (messagesOf (server.log(), 0)[1]["binary"].toString(), "050607");
}

TEST (RelayClient, UdpLocalAndStatsGoOutAsOneLineObjects)
{
    ScriptedRelay server (R"({"*": [{"wait": 1}, {"send": {"ok": true}}]})");
    ASSERT_TRUE (server.started());

    yb::RelayClient client ("artist");
    Events events (client);
    client.join (server.url(), "ABCD2345", {});
    ASSERT_TRUE (pumpUntil ([&] { return client.joined.load(); }, 5000));

    // The object is reference counted and has no owner until the juce::var further down takes hold
    // of it and later frees it.
    auto* stats = new juce::DynamicObject();
    stats->setProperty ("rtt", 12.5);
    stats->setProperty ("device", "Built-in");
    client.reportUdpLocal ("192.168.1.5", 50000);
    client.sendStats (juce::var (stats));

    // Three messages are the join, the UDP address and the stats, in that order.
    const auto log = server.waitForLog ([] (const juce::var& l) { return messagesOf (l, 0).size() == 3; });
    const auto udp = messagesOf (log, 0)[1]["text"].toString();
    const auto sent = messagesOf (log, 0)[2]["text"].toString();
    EXPECT_FALSE (udp.containsAnyOf ("\r\n"));
    EXPECT_FALSE (sent.containsAnyOf ("\r\n"));
    // Parsing and writing the text again makes the spacing uniform, so only the content is
    // compared. The line breaks had to be checked on the raw text above, before this step.
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (udp), true), R"({"udp_local": ["192.168.1.5", 50000]})");
    EXPECT_EQ (juce::JSON::parse (sent)["stats"]["device"].toString(), "Built-in");
    EXPECT_DOUBLE_EQ ((double) juce::JSON::parse (sent)["stats"]["rtt"], 12.5);
}

// The relay's UDP messages, read without a connection.
TEST (RelayClient, UdpMessagesAreReadSafely)
{
    juce::String manyCandidates;

    for (int i = 0; i < 20; ++i)
        manyCandidates << (i ? "," : "") << "[\"10.1.0." << i << "\", " << (6000 + i) << "]";

    // The expected line holds the first sixteen of the twenty candidates, ports 6000 to 6015; the
    // rest are dropped.
    juce::StringArray sixteen;

    for (int i = 0; i < 16; ++i)
        sixteen.add ("10.1.0." + juce::String (i) + ":" + juce::String (6000 + i));

    struct Case
    {
        juce::String text;
        juce::String line;
    };

    // A candidate counts if it is a pair of a non-empty host and a whole-number port from 1 to
    // 65535; others are skipped without losing the good ones. A missing "to" still gives a
    // "direct" line, with no addresses. In the id "0g1h" the letters that are not hex are skipped,
    // which leaves the single byte 01. A "udp" that is not an object is ignored, and the client
    // joins without it.
    const Case cases[] = {
        { R"({"udp_direct": {"key": "ab-cd", "to": [["10.0.0.1", 5000], "bare", ["10.0.0.2", 5001, "x"]]}})",
          "direct abcd 10.0.0.1:5000" },
        { R"({"udp_direct": {"key": "01", "to": [["a", 0], ["b", 65536], ["c", -1], ["d", 70.5], ["", 9],
                                                   ["e", "7"], ["f", 65535], ["g", 1]]}})",
          "direct 01 f:65535,g:1" },
        { R"({"udp_direct": {"key": "ff", "to": [)" + manyCandidates + "]}}",
          "direct ff " + sixteen.joinIntoString (",") },
        { R"({"udp_direct": {"key": "ff"}})", "direct ff " },
        { R"({"ok": true, "udp": {"id": "0g1h", "ip": "", "port": 7}})", "udp relay.example.test 7 01" },
        { R"({"ok": true, "udp": [1, 2]})", "joined" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        yb::RelayClient client ("artist");
        // With no connection made, the URL is set by hand. The row with an empty ip takes its host
        // from here, without the port 8443 or the path.
        client.url = "wss://relay.example.test:8443/path";
        Events events (client);
        client.handleText (c.text);
        ASSERT_FALSE (events.lines.isEmpty());
        // Only the first line is compared, because an "ok" with a UDP part also reports "joined"
        // after it.
        EXPECT_EQ (events.lines[0], c.line);
    }
}
} // namespace
