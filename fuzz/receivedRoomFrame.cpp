// Fuzzes the path of a frame received from the voice room: any channel count
// the room allows, any sample rate at all and any device rate must convert
// without a crash, an endless loop or unbounded memory, and whatever comes
// out is whole blocks of finite samples.

#include "voice/RoomFrames.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    double deviceRate = 0.0;
    int32_t frameRate = 0;
    uint8_t channels = 0;
    constexpr size_t header = sizeof (deviceRate) + sizeof (frameRate) + sizeof (channels);
    if (size < header)
        return 0;

    std::memcpy (&deviceRate, data, sizeof (deviceRate));
    std::memcpy (&frameRate, data + sizeof (deviceRate), sizeof (frameRate));
    channels = (uint8_t) (1 + data[header - 1] % 8);

    const size_t bytes = size - header;
    const int perChannel = (int) std::min<size_t> (bytes / 2 / channels, yb::maxFrameSamples);
    std::vector<int16_t> samples ((size_t) perChannel * channels);
    if (! samples.empty())
        std::memcpy (samples.data(), data + header, samples.size() * 2);

    const yb::RoomFrame frame { samples.data(), frameRate, channels, perChannel };
    std::vector<float> mono ((size_t) yb::maxFrameSamples);
    const float peak = yb::mixToMono (frame, mono.data());

    yb::StreamResampler resampler;
    bool bad = ! (peak >= 0.0f && peak <= 1.0f);
    for (int round = 0; round < 4; ++round)
    {
        resampler.push (mono.data(), perChannel);
        resampler.take (frameRate, deviceRate, yb::receivedBlockSize, [&] (const float* block, int n)
        {
            bad = bad || n != yb::receivedBlockSize;
            for (int i = 0; i < n; ++i)
                bad = bad || ! std::isfinite (block[i]) || std::abs (block[i]) > 4.0f;
        });
        bad = bad || resampler.pendingSamples() > yb::StreamResampler::maxPending;
    }

    if (bad)
        __builtin_trap();
    return 0;
}
