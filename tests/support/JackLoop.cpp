/*
 * Delays audio between two JACK ports with a ring as long as the delay. The constructor sizes the
 * ring and registers the ports before it activates the client, because process() uses them from
 * the first cycle. If no server answers, client stays null and the other methods return empty or
 * zero results.
 */
#include "support/JackLoop.h"

namespace yb::test
{
JackLoop::JackLoop (const std::string& clientName, int delaySamples) : ring ((size_t) delaySamples, 0.0f)
{
    jack_status_t status {};
    client = jack_client_open (clientName.c_str(), JackNoStartServer, &status);
    if (client == nullptr)
        return;
    in = jack_port_register (client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    out = jack_port_register (client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback (client, process, this);
    jack_activate (client);
}

JackLoop::~JackLoop()
{
    if (client != nullptr)
    {
        // Ends the process callbacks before the ring they use is destroyed.
        jack_deactivate (client);
        jack_client_close (client);
    }
}

std::string JackLoop::inputName() const
{
    return in != nullptr ? jack_port_name (in) : "";
}

std::string JackLoop::outputName() const
{
    return out != nullptr ? jack_port_name (out) : "";
}

bool JackLoop::connect (const std::string& from, const std::string& to) const
{
    return client != nullptr && jack_connect (client, from.c_str(), to.c_str()) == 0;
}

int JackLoop::periodSize() const
{
    return client != nullptr ? (int) jack_get_buffer_size (client) : 0;
}

int JackLoop::process (jack_nframes_t count, void* self)
{
    auto& loop = *static_cast<JackLoop*> (self);
    const auto* heard = static_cast<const float*> (jack_port_get_buffer (loop.in, count));
    auto* played = static_cast<float*> (jack_port_get_buffer (loop.out, count));

    for (jack_nframes_t i = 0; i < count; ++i)
    {
        // Without a delay there is no slot to use, and the modulo below would divide by zero.
        if (loop.ring.empty())
        {
            played[i] = heard[i];
            continue;
        }
        // Reading before writing gives the full delay. With 3 slots, the sample stored at step 0
        // is played at step 3, when `at` is back at 0; the first three outputs are the ring's
        // initial zeros.
        played[i] = loop.ring[loop.at];
        loop.ring[loop.at] = heard[i];
        loop.at = (loop.at + 1) % loop.ring.size();
    }
    return 0;
}
} // namespace yb::test
