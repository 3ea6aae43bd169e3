// A controller closed while everything it waits for hangs: the booth lookup
// goes to a service that takes the connection and never answers, and the
// relay connection is either looking up a name that no resolver answers for
// ("name": run where /etc/resolv.conf names 127.0.0.1, which this program
// holds and never answers) or waiting for a handshake that never comes
// ("handshake"). Prints how long the controller took to go, in ms.
//
// Usage: yb_quitting_child name|handshake FOLDER

#include "session/MainComponent.h"
#include "support/AudioServerLock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace
{
// A socket on 127.0.0.1 (port 0: any free one); -1 when it cannot be had.
int bound (int type, int port)
{
    const int fd = ::socket (AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    if (fd < 0 || ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || (type == SOCK_STREAM && ::listen (fd, 8) != 0))
        return -1;

    return fd;
}

int portOf (int fd)
{
    sockaddr_in address {};
    socklen_t length = sizeof (address);
    ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length);
    return ntohs (address.sin_port);
}

bool readable (int fd)
{
    pollfd p { fd, POLLIN, 0 };
    return ::poll (&p, 1, 0) == 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
        return 2;

    const juce::String mode (argv[1]);
    const juce::File folder (juce::String::fromUTF8 (argv[2]));
    const bool byName = mode == "name";

    yb::test::shareAudioServers();
    juce::ScopedJuceInitialiser_GUI juce;

    const int service = bound (SOCK_STREAM, 0);
    const int relay = bound (SOCK_STREAM, 0);
    const int resolver = byName ? bound (SOCK_DGRAM, 53) : -2;

    if (service < 0 || relay < 0 || resolver == -1)
    {
        std::fprintf (stderr, "no sockets\n");
        return 3;
    }

    auto controller = std::make_unique<MainComponent> (MainComponent::Places {
        .settingsFile = folder.getChildFile ("Yarrowby Artist.settings"),
        .relayUrl = byName ? juce::String ("ws://relay.never-answers.test/")
                           : "ws://127.0.0.1:" + juce::String (portOf (relay)) + "/",
        .apiUrl = "http://127.0.0.1:" + juce::String (portOf (service)),
        .takesFolder = folder.getChildFile ("My Takes") });

    // A live session on the relay while a code is being looked up again.
    controller->connect ("ABCD2345");
    controller->joinLive();

    // Both waits are under way once the service's connection has come and
    // the relay's question (a name lookup or a handshake) has been asked.
    std::vector<int> held;
    bool serviceAsked = false;
    bool relayAsked = false;
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;

    while (! (serviceAsked && relayAsked) && juce::Time::getMillisecondCounter() < deadline)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        if (! serviceAsked && readable (service))
        {
            held.push_back (::accept (service, nullptr, nullptr));
            serviceAsked = true;
        }

        if (! relayAsked && readable (byName ? resolver : relay))
        {
            if (! byName)
                held.push_back (::accept (relay, nullptr, nullptr));

            relayAsked = true;
        }
    }

    if (! (serviceAsked && relayAsked && controller->lookupPending() && controller->relay.socket.isOpen()))
    {
        std::fprintf (stderr, "the waits never started (service %d, relay %d)\n", (int) serviceAsked, (int) relayAsked);
        return 4;
    }

    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    controller = nullptr;
    std::printf ("%d\n", juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start));
    std::fflush (stdout);
    return 0;
}
