#pragma once
// Every test process holds one lock shared while it runs, because any device
// manager (each controller has one) looks for JACK servers through libjack's
// shared memory, which a private test server starting or stopping in another
// process can pull away under it. A test that runs its own JACK server holds
// the lock alone for as long as the server lives.

namespace yb::test
{
// Once, at the start of the test process.
void shareAudioServers();

class OwnAudioServers
{
public:
    OwnAudioServers();
    ~OwnAudioServers();

    OwnAudioServers (const OwnAudioServers&) = delete;
    OwnAudioServers& operator= (const OwnAudioServers&) = delete;
};
} // namespace yb::test
