// The voice room's framing readers: a stream of message headers and the voice
// packets they carry, as a hostile server could send them.

#include "voice/MumbleWire.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    size_t position = 0;

    while (size - position >= yb::mumble::headerBytes)
    {
        const auto header = yb::mumble::readMessageHeader (data + position, size - position);

        if (! header)
            break;

        position += yb::mumble::headerBytes;
        const auto length = header->length < size - position ? header->length : size - position;

        if (const auto packet = yb::mumble::readServerVoicePacket (data + position, length))
        {
            if (packet->opus < data + position || packet->opus + packet->opusBytes > data + position + length)
                __builtin_trap();
        }

        position += length;
    }

    size_t at = 0;

    while (at < size && yb::mumble::readVarint (data, size, at))
    {
    }

    return 0;
}
