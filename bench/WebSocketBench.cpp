// Round trips of binary messages through yb::WebSocket to an echo server on
// this machine, next to the same bytes over a plain TCP socket. The servers
// run in this process on threads of their own; the benchmark thread sends and
// waits, the main thread runs the JUCE message loop that delivers the echoes.
// One message is in flight at a time: messages/s is one over the mean round
// trip, MB/s counts the payload one way.

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "protocol/WebSocket.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// Accepts one connection and echoes it until it ends, on its own thread.
class EchoServer
{
public:
    explicit EchoServer (bool webSocket)
        : acceptor (io, tcp::endpoint (net::ip::address_v4::loopback(), 0))
    {
        thread = std::thread ([this, webSocket]
        {
            beast::error_code error;
            auto socket = acceptor.accept (error);

            if (error)
                return;

            socket.set_option (tcp::no_delay (true), error);

            if (webSocket)
                echoMessages (std::move (socket));
            else
                echoBytes (socket);
        });
    }

    ~EchoServer() { thread.join(); }

    int port() const { return acceptor.local_endpoint().port(); }

private:
    static void echoMessages (tcp::socket socket)
    {
        beast::websocket::stream<tcp::socket> ws (std::move (socket));
        ws.read_message_max (yb::WebSocket::maxMessageSize);
        ws.auto_fragment (false);
        beast::error_code error;
        ws.accept (error);
        beast::flat_buffer buffer;

        while (! error)
        {
            ws.read (buffer, error);

            if (error)
                break;

            ws.binary (ws.got_binary());
            ws.write (buffer.data(), error);
            buffer.consume (buffer.size());
        }
    }

    static void echoBytes (tcp::socket& socket)
    {
        std::vector<char> buffer (1 << 20);
        beast::error_code error;

        while (! error)
        {
            const auto got = socket.read_some (net::buffer (buffer), error);

            if (! error)
                net::write (socket, net::buffer (buffer.data(), got), error);
        }
    }

    net::io_context io;
    tcp::acceptor acceptor;
    std::thread thread;
};

void report (benchmark::State& state, std::vector<double>& trips, size_t size)
{
    if (trips.empty())
        return;

    std::sort (trips.begin(), trips.end());
    double total = 0;

    for (auto t : trips)
        total += t;

    const auto perSecond = (double) trips.size() / total;
    state.counters["msgs/s"] = perSecond;
    state.counters["MB/s"] = perSecond * (double) size / 1.0e6;
    state.counters["median_us"] = trips[trips.size() / 2] * 1.0e6;
    state.SetBytesProcessed ((int64_t) (trips.size() * size));
}

void webSocketEcho (benchmark::State& state)
{
    const auto size = (size_t) state.range (0);
    EchoServer server (true);

    juce::WaitableEvent echoed;
    yb::WebSocket socket;
    socket.onBinary = [&] (const juce::MemoryBlock& block)
    {
        if (block.getSize() == size)
            echoed.signal();
    };
    socket.open ("ws://127.0.0.1:" + juce::String (server.port()) + "/");

    juce::MemoryBlock message (size, true);
    std::vector<double> trips;

    // The first round trip also waits for the handshake.
    socket.sendBinary (message);

    if (! echoed.wait (5000))
    {
        state.SkipWithError ("no echo");
        return;
    }

    for (auto _ : state)
    {
        const auto start = Clock::now();
        socket.sendBinary (message);
        echoed.wait();
        trips.push_back (std::chrono::duration<double> (Clock::now() - start).count());
    }

    report (state, trips, size);
}

void tcpEcho (benchmark::State& state)
{
    const auto size = (size_t) state.range (0);
    EchoServer server (false);

    net::io_context io;
    tcp::socket socket (io);
    socket.connect (tcp::endpoint (net::ip::address_v4::loopback(), (unsigned short) server.port()));
    socket.set_option (tcp::no_delay (true));

    std::vector<char> message (size), reply (size);
    std::vector<double> trips;

    for (auto _ : state)
    {
        const auto start = Clock::now();
        net::write (socket, net::buffer (message));
        net::read (socket, net::buffer (reply));
        trips.push_back (std::chrono::duration<double> (Clock::now() - start).count());
    }

    report (state, trips, size);
}

BENCHMARK (webSocketEcho)->Arg (4096)->Arg (1 << 20)->UseRealTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (tcpEcho)->Arg (4096)->Arg (1 << 20)->UseRealTime()->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    // The message loop runs on this thread, the benchmarks on another.
    juce::ScopedJuceInitialiser_GUI juce;
    auto* messages = juce::MessageManager::getInstance();

    std::thread runner ([messages]
    {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        messages->stopDispatchLoop();
    });

    messages->runDispatchLoop();
    runner.join();
    return 0;
}
