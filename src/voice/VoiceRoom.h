#pragma once
// The voice room service as the voice chat sees it: one participant in one
// room, publishing a mono "voice" track and receiving other participants'
// tracks as 16-bit frames. VoiceRoom.cpp is the only file that knows the
// server's protocol, so another platform's room library can replace it
// behind this header.
//
// Threads: every call but the frame callbacks is made on the voice room's
// thread. Frame callbacks run on the room's own receiving thread, never on
// the message thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace yb
{
// One frame of a received track: interleaved 16-bit samples, valid only for
// the duration of the callback. Frames reaching a callback have already
// been bounded: rate 8000..192000, 1..8 channels, 1..5760 samples per
// channel.
struct RoomFrame
{
    const int16_t* samples = nullptr;
    int sampleRate = 0;
    int channels = 0;
    int samplesPerChannel = 0;
};

class VoiceRoom
{
public:
    using FrameCallback = std::function<void (const RoomFrame&)>;

    VoiceRoom();
    ~VoiceRoom();  // disconnects

    VoiceRoom (const VoiceRoom&) = delete;
    VoiceRoom& operator= (const VoiceRoom&) = delete;

    // Joins the room the url names with the access token, under `name`.
    // Returns true once connected as a participant. Gives up in under 4 s,
    // or as soon as `cancelled` becomes true.
    bool connect (const std::string& url, const std::string& token, const std::string& name,
                  const std::atomic<bool>& cancelled);
    // False once the connection has been lost or closed.
    bool connected() const;
    void disconnect();

    // Frames of (identity, track) go to the callback; track is "voice" or
    // "music". Set before connect; cleared before disconnect.
    void setOnAudioFrame (const std::string& identity, const std::string& track, FrameCallback callback);
    void clearOnAudioFrame (const std::string& identity, const std::string& track);

    // Sends 10 ms of 48 kHz mono microphone audio (480 samples) as the
    // "voice" track.
    void captureFrame (const int16_t* samples480);

    // Whether a participant with this identity is in the room now.
    bool hasParticipant (const std::string& identity) const;

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};
} // namespace yb
