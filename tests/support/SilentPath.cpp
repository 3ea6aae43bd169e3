/*
 * Forwards TCP connections from a free loopback port to the target port, with one thread that
 * accepts, copies bytes and closes. That thread alone owns the list of connection pairs, so the
 * list needs no lock. Other threads set atomic flags and write a byte to a pipe, which ends the
 * thread's poll early so it sees the flags.
 */
#include "support/SilentPath.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace yb::test
{
namespace
{
sockaddr_in loopback (int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    return address;
}

// Writes all of it, unless the far end has gone.
bool sendAll (int fd, const char* data, ssize_t size)
{
    while (size > 0)
    {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer
        // into an error return instead of a SIGPIPE that would end the test program.
        const auto sent = ::send (fd, data, (size_t) size, MSG_NOSIGNAL);

        if (sent <= 0)
            return false;

        data += sent;
        size -= sent;
    }

    return true;
}

struct Pair
{
    int client = -1;
    int server = -1;
};

void closePair (Pair& pair)
{
    ::close (pair.client);
    ::close (pair.server);
    // The -1 marks the pair as dead: run skips it for the rest of the turn, then erases it.
    pair.client = pair.server = -1;
}
} // namespace

// Any failure returns before listener is set, so started() stays false and no thread runs.
SilentPath::SilentPath (int target)
    : targetPort (target)
{
    int pipeEnds[2] = { -1, -1 };

    // Non-blocking at both ends: the read that drains the pipe stops once it is empty, and wake
    // can't hang on a full one.
    if (::pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    wakeRead = pipeEnds[0];
    wakeWrite = pipeEnds[1];

    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the system pick a free port; getsockname then reports which one it was.
    auto address = loopback (0);
    socklen_t length = sizeof (address);

    if (fd < 0 || ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 || ::listen (fd, 16) != 0
        || ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        if (fd >= 0)
            ::close (fd);
        return;
    }

    listener = fd;
    listenPort = ntohs (address.sin_port);
    thread = std::thread ([this] { run(); });
}

SilentPath::~SilentPath()
{
    quit = true;
    wake();

    // The thread polls these descriptors, so it must have ended before they are closed.
    if (thread.joinable())
        thread.join();

    for (const int fd : { listener, wakeRead, wakeWrite })
        if (fd >= 0)
            ::close (fd);
}

void SilentPath::goSilent()
{
    silent = true;
    wake();
}

void SilentPath::comeBack()
{
    // Set before silent is cleared: once the thread sees the path open, the request to cut is
    // already there, so nothing held through the silence is forwarded.
    cutHeld = true;
    silent = false;
    wake();
}

void SilentPath::wake()
{
    if (wakeWrite >= 0)
    {
        const char byte = 1;
        // A failed write on a full pipe does no harm, as the bytes already in it wake the thread.
        [[maybe_unused]] const auto written = ::write (wakeWrite, &byte, 1);
    }
}

void SilentPath::run()
{
    std::vector<Pair> pairs;
    char buffer[64 * 1024];

    const auto cutIfAsked = [&]
    {
        // The exchange takes the request and clears it in one step, so each request cuts once.
        if (! cutHeld.exchange (false))
            return false;

        for (auto& pair : pairs)
            closePair (pair);

        pairs.clear();
        return true;
    };

    while (! quit)
    {
        cutIfAsked();

        // While silent only new connections are taken (and held); nothing
        // is read, so nothing is forwarded and every socket stays open.
        const bool forwarding = ! silent;
        // Entry 0 is the listener, entry 1 the wake pipe, and each pair then takes two entries,
        // client first.
        std::vector<pollfd> watched { { listener, POLLIN, 0 }, { wakeRead, POLLIN, 0 } };

        if (forwarding)
            for (const auto& pair : pairs)
            {
                watched.push_back ({ pair.client, POLLIN, 0 });
                watched.push_back ({ pair.server, POLLIN, 0 });
            }

        // The 100 ms limit makes the loop look at its flags again even without a wake.
        if (::poll (watched.data(), (nfds_t) watched.size(), 100) <= 0)
            continue;

        if (watched[1].revents != 0)
            while (::read (wakeRead, buffer, sizeof (buffer)) > 0) {}

        // Cut before anything new is taken: a connection made after the
        // path came back must not be cut with the old ones.
        const bool cut = cutIfAsked();

        if (watched[0].revents & POLLIN)
        {
            const int client = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = client >= 0 ? ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
            const auto target = loopback (targetPort);

            if (server >= 0 && ::connect (server, reinterpret_cast<const sockaddr*> (&target), sizeof (target)) == 0)
            {
                const int on = 1;
                ::setsockopt (client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof (on));
                ::setsockopt (server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof (on));
                pairs.push_back ({ client, server });
                ++accepted;
            }
            else
            {
                if (client >= 0)
                    ::close (client);
                if (server >= 0)
                    ::close (server);
            }
        }

        // After a cut the watched entries name closed descriptors and no longer line up with
        // pairs.
        if (! forwarding || cut)
            continue;

        // The pairs watched are the first ones, in order; a pair accepted
        // just now waits for the next turn.
        for (size_t i = 2; i + 1 < watched.size(); i += 2)
        {
            // Entries 4 and 5, for example, give (4 - 2) / 2 = 1, the second pair.
            auto& pair = pairs[(i - 2) / 2];

            for (const auto& [from, to] : { std::pair { watched[i], pair.server }, std::pair { watched[i + 1], pair.client } })
            {
                // The first direction may have just closed the pair, while the second still holds
                // the old descriptor numbers.
                if (pair.client < 0 || from.revents == 0)
                    continue;

                const auto got = ::recv (from.fd, buffer, sizeof (buffer), 0);

                // End of stream or an error on either side closes both.
                if (got <= 0 || ! sendAll (to, buffer, got))
                    closePair (pair);
            }
        }

        // Erased only after the loop, because removing a pair earlier would shift the indexes.
        std::erase_if (pairs, [] (const Pair& p) { return p.client < 0; });
    }

    for (auto& pair : pairs)
        closePair (pair);
}
} // namespace yb::test
