#pragma once
// A cable from the headphones back to the microphone, as a JACK client: what
// reaches its input comes out of its output a fixed number of samples later.
// Its process callback only touches preallocated memory.

#include <jack/jack.h>

#include <string>
#include <vector>

namespace yb::test
{
class JackLoop
{
public:
    JackLoop (const std::string& clientName, int delaySamples);
    ~JackLoop();

    JackLoop (const JackLoop&) = delete;
    JackLoop& operator= (const JackLoop&) = delete;

    bool opened() const { return client != nullptr && in != nullptr && out != nullptr; }
    std::string inputName() const;
    std::string outputName() const;
    bool connect (const std::string& from, const std::string& to) const;

    // The server's period, as it reports it.
    int periodSize() const;

private:
    static int process (jack_nframes_t count, void* self);

    jack_client_t* client = nullptr;
    jack_port_t* in = nullptr;
    jack_port_t* out = nullptr;
    std::vector<float> ring; // the last `delay` samples heard, oldest at `at`
    size_t at = 0;
};
} // namespace yb::test
