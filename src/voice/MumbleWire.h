#pragma once
// The byte layouts of a Mumble 1.3 server's TCP channel, below the protobuf
// messages: the six-byte header in front of every message and the voice
// packet that a UDPTunnel message carries. Private to VoiceRoom.cpp (and its
// fuzz target). Pure functions, callable from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace yb::mumble
{
// Control messages are a few hundred bytes; the largest a server sends are
// user textures and comments, which this client neither asks for nor needs.
// Anything longer is taken for a broken or hostile server.
constexpr uint32_t maxMessageBytes = 256 * 1024;
constexpr size_t headerBytes = 6;

enum class MessageType : uint16_t
{
    version = 0,
    udpTunnel = 1,
    authenticate = 2,
    ping = 3,
    reject = 4,
    serverSync = 5,
    channelRemove = 6,
    channelState = 7,
    userRemove = 8,
    userState = 9,
    permissionDenied = 12,
};

struct MessageHeader
{
    uint16_t type = 0;
    uint32_t length = 0;
};

// The header of the next message: a big-endian type of 2 bytes and length of
// 4. Nothing when the length is over maxMessageBytes.
std::optional<MessageHeader> readMessageHeader (const uint8_t* bytes, size_t size);
// One message, header and payload, ready for the socket.
std::string frameMessage (MessageType type, const std::string& payload);

// The audio codec field in a voice packet's first byte: only Opus is read.
constexpr int opusCodec = 4;
constexpr int pingCodec = 1;
// The Opus length field's own limit.
constexpr size_t maxOpusBytes = 0x1fff;

struct VoicePacket
{
    uint32_t session = 0;   // the sender, as the server stamped it
    uint64_t sequence = 0;
    const uint8_t* opus = nullptr;  // into the packet read
    size_t opusBytes = 0;
    bool last = false;      // the sender stopped talking after this frame
};

// An Opus voice packet as the server relays it (codec and target byte,
// sender's session, sequence, Opus length with its terminator bit, payload,
// optional position after it). Nothing for another codec, a negative or
// oversized field, or a payload longer than the bytes.
std::optional<VoicePacket> readServerVoicePacket (const uint8_t* bytes, size_t size);
// A packet of ours for normal talking (target 0): without the session, which
// the server adds.
std::string clientVoicePacket (uint64_t sequence, const uint8_t* opus, size_t opusBytes, bool last);

// Mumble's own variable-length integer (not protobuf's). `position` moves past
// what was read; nothing when the bytes end first.
std::optional<int64_t> readVarint (const uint8_t* bytes, size_t size, size_t& position);
void appendVarint (std::string& out, uint64_t value);

// Whether a decoded frame keeps within what the voice chat may be handed:
// rate 8000..192000, 1..8 channels, 1..5760 samples per channel, and a
// sample count that matches.
bool frameWithinBounds (int sampleRate, int channels, int samplesPerChannel, size_t sampleCount);
} // namespace yb::mumble
