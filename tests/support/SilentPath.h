#pragma once
// A TCP path on 127.0.0.1 in front of one port that can go silent: while
// silent it forwards nothing either way yet keeps both ends of every
// connection open, as a network change, a NAT that forgot the connection or
// a laptop's sleep look to both ends. A server library answers pings by
// itself, so the path itself must stop carrying them. When the path comes
// back, the connections it held through the silence are closed (they would
// not have survived) and new ones pass again. Any thread.

#include <atomic>
#include <mutex>
#include <thread>

namespace yb::test
{
class SilentPath
{
public:
    explicit SilentPath (int targetPort);
    ~SilentPath();

    SilentPath (const SilentPath&) = delete;
    SilentPath& operator= (const SilentPath&) = delete;

    bool started() const { return listener >= 0; }
    int port() const { return listenPort; }

    void goSilent();
    void comeBack();

    // Connections accepted so far.
    int connections() const { return accepted.load(); }

private:
    void run();
    void wake();

    const int targetPort;
    int listener = -1;
    int listenPort = 0;
    int wakeRead = -1;
    int wakeWrite = -1;

    std::atomic<bool> silent { false };
    std::atomic<bool> cutHeld { false };
    std::atomic<bool> quit { false };
    std::atomic<int> accepted { 0 };
    std::thread thread;
};
} // namespace yb::test
