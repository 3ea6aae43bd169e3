/*
 * Runs a jackd child for one test and measures sound through it with probe clients. JackServer
 * points libjack at its own server name, spawns the daemon and polls until a client can connect
 * and the system ports exist; started() tells whether that worked. JackProbe then plays a ramp or
 * records what it hears, in a callback on JACK's thread. Probes should be destroyed before the
 * server they are connected to.
 */
#include "support/JackServer.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace yb::test
{
namespace
{
void quiet (const char*) {}

// The server is ready once a client gets in and the dummy backend's capture
// and playback ports are all there.
bool serverAnswers()
{
    jack_status_t status {};
    auto* client = jack_client_open ("yb-probe", JackNoStartServer, &status);
    if (client == nullptr)
        return false;

    // Only physical ports whose names start with "system:" are counted, so ports of other clients
    // cannot make the server look ready.
    auto countPorts = [client] (unsigned long flags)
    {
        int n = 0;
        if (const char** ports = jack_get_ports (client, "^system:", nullptr, flags | JackPortIsPhysical))
        {
            while (ports[n] != nullptr)
                ++n;
            jack_free (ports);
        }
        return n;
    };

    // Directions are seen from JACK's side: the capture ports are outputs, since they feed
    // clients, and the playback ports are inputs.
    const bool portsUp = countPorts (JackPortIsOutput) >= 2 && countPorts (JackPortIsInput) >= 2;
    jack_client_close (client);
    return portsUp;
}

// Polls every 10 ms, because waitpid has no timeout of its own. A true result also means the child
// has been reaped, so its pid must not be used again.
bool exited (pid_t pid, std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (::waitpid (pid, &status, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return false;
}
} // namespace

// The environment has to be set before the first jack_client_open, which finds the server through
// it. The constructor returns once the server answers, has exited, or ten seconds have passed, so
// callers must check started().
JackServer::JackServer (int sampleRate, int periodSize)
    : name ("yb-test-" + std::to_string (::getpid()))
{
    ::setenv ("JACK_DEFAULT_SERVER", name.c_str(), 1);
    ::setenv ("JACK_NO_START_SERVER", "1", 1);
    // libjack reports every refused connection while the server comes up.
    jack_set_error_function (quiet);
    jack_set_info_function (quiet);

    const auto rate = std::to_string (sampleRate);
    const auto period = std::to_string (periodSize);
    // A test that dies before its destructor runs must not leave its server
    // behind: a JACK registry holds only a few servers, and those left over
    // keep every later test's from starting. The kernel stops this one when
    // the thread that started it ends.
    std::vector<std::string> arguments { "setpriv", "--pdeathsig", "TERM", "jackd", "--no-realtime", "--sync",
                                         "-t", "5000", "-n", name, "-d", "dummy", "-r", rate, "-p", period,
                                         "-C", "2", "-P", "2" };
    // These pointers lead into the strings of `arguments`, which must stay alive and unchanged
    // until the spawn. The list ends with a null pointer, as exec requires.
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    // setpriv replaces itself with jackd and keeps the process id, so pid is the server's own and
    // the signals in the destructor reach it directly.
    const int failed = posix_spawnp (&pid, "setpriv", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    if (failed != 0)
    {
        pid = -1;
        return;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! ready && std::chrono::steady_clock::now() < deadline)
    {
        int status = 0;
        // The server died early and has now been reaped. Setting pid to -1 keeps the destructor
        // from signalling an id that the system may have given to another process.
        if (::waitpid (pid, &status, WNOHANG) == pid)
        {
            pid = -1;
            return;
        }
        ready = serverAnswers();
        if (! ready)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

JackServer::~JackServer()
{
    if (pid > 0)
    {
        ::kill (pid, SIGTERM);
        // SIGTERM lets jackd shut down by itself; only after five seconds is it killed. The second
        // wait reaps the killed child.
        if (! exited (pid, std::chrono::seconds (5)))
        {
            ::kill (pid, SIGKILL);
            exited (pid, std::chrono::seconds (5));
        }
    }
}

// Both vectors get their full size here, so process() never has to allocate. A source can leave
// the capacity at 0, as only a sink writes to them.
JackProbe::JackProbe (const std::string& clientName, Kind k, int capacitySamples)
    : kind (k), buffer ((size_t) capacitySamples, 0.0f), frames ((size_t) capacitySamples, 0)
{
    jack_status_t status {};
    client = jack_client_open (clientName.c_str(), JackNoStartServer, &status);
    if (client == nullptr)
        return;
    const auto flags = kind == Kind::source ? JackPortIsOutput : JackPortIsInput;
    port = jack_port_register (client, kind == Kind::source ? "out" : "in", JACK_DEFAULT_AUDIO_TYPE, flags, 0);
    jack_set_process_callback (client, process, this);
    jack_activate (client);
}

JackProbe::~JackProbe()
{
    if (client != nullptr)
    {
        jack_deactivate (client);
        jack_client_close (client);
    }
}

std::string JackProbe::portName() const
{
    return port != nullptr ? jack_port_name (port) : "";
}

bool JackProbe::connect (const std::string& from, const std::string& to) const
{
    return client != nullptr && jack_connect (client, from.c_str(), to.c_str()) == 0;
}

int JackProbe::process (jack_nframes_t count, void* self)
{
    auto& probe = *static_cast<JackProbe*> (self);
    auto* data = static_cast<float*> (jack_port_get_buffer (probe.port, count));
    // The frame time at the start of this cycle. Adding the index gives each sample's place on the
    // timeline that all clients of the server share.
    const jack_nframes_t frame = jack_last_frame_time (probe.client);

    if (probe.kind == Kind::source)
    {
        // The value tells when it was played: 0.25 times 65536 is frame 16384, or that frame plus
        // a multiple of 65536. Comparing it with a sink's frame time gives the delay between them,
        // as long as that is under 65536 frames.
        for (jack_nframes_t i = 0; i < count; ++i)
            data[i] = rampValue (frame + i);
        return 0;
    }

    const int at = probe.written.load();
    // Recording stops when the buffer is full. With room for 1000 samples and 768 written, a block
    // of 256 keeps 232, and later blocks keep none.
    const int n = std::min ((int) count, (int) probe.buffer.size() - at);
    std::copy_n (data, n, probe.buffer.data() + at);
    for (int i = 0; i < n; ++i)
        probe.frames[(size_t) (at + i)] = frame + (jack_nframes_t) i;
    // Stored last, so a thread that reads recorded() finds the samples and frame times below that
    // count already written.
    probe.written = at + n;
    return 0;
}
} // namespace yb::test
