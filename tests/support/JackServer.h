#pragma once
// A private JACK server on the dummy backend for one test: no real-time
// scheduling, its own server name, and clients that never start a server
// themselves. The environment of this process points at it while it lives,
// and it is stopped by its process id afterwards.

#include <jack/jack.h>

#include "support/AudioServerLock.h"

#include <atomic>
#include <string>
#include <sys/types.h>
#include <vector>

namespace yb::test
{
// The saved audio device state of a program that plays through the private
// server's system ports at 48 kHz in blocks of 256.
inline const char* const jackState = "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                                     "audioInputDeviceName=\"system\" audioDeviceRate=\"48000\" "
                                     "audioDeviceBufferSize=\"256\"/>";

class JackServer
{
public:
    // The server runs in synchronous mode, so every client runs in every
    // cycle (source before the device, the device before the sinks) and no
    // cycle is lost to a slow client. The dummy backend keeps real time.
    JackServer (int sampleRate, int periodSize);
    ~JackServer();

    JackServer (const JackServer&) = delete;
    JackServer& operator= (const JackServer&) = delete;

    bool started() const { return pid > 0 && ready; }
    const std::string& getName() const { return name; }

private:
    // JACK names its clients' sockets without the server's name, and JUCE's
    // client names are fixed, so two of these servers at once would cross
    // their clients; and other test processes' device managers must not look
    // into JACK's shared memory while the server comes and goes.
    OwnAudioServers alone;
    std::string name;
    pid_t pid = -1;
    bool ready = false;
};

// A JACK client with one port. As a source it plays, at every frame f of the
// server's timeline, the value (f mod 65536) / 65536; as a sink it records
// what reaches it with the frame time of every sample. Its process callback
// only touches preallocated memory.
class JackProbe
{
public:
    enum class Kind { source, sink };

    JackProbe (const std::string& clientName, Kind kind, int capacitySamples = 0);
    ~JackProbe();

    JackProbe (const JackProbe&) = delete;
    JackProbe& operator= (const JackProbe&) = delete;

    bool opened() const { return client != nullptr && port != nullptr; }
    std::string portName() const;
    bool connect (const std::string& from, const std::string& to) const;

    // Sink: samples recorded so far (read the vectors up to that count).
    int recorded() const { return written.load(); }
    const std::vector<float>& samples() const { return buffer; }
    const std::vector<jack_nframes_t>& frameTimes() const { return frames; }

    static float rampValue (jack_nframes_t frame) { return (float) (frame % 65536u) / 65536.0f; }

private:
    static int process (jack_nframes_t count, void* self);

    Kind kind;
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    std::vector<float> buffer;
    std::vector<jack_nframes_t> frames;
    std::atomic<int> written { 0 };
};
} // namespace yb::test
