#pragma once
// The conversions between the voice chat's float streams and the room's
// 16-bit frames. Any thread; each call touches only what it is given.

#include <array>
#include <cstdint>
#include <functional>

#include "voice/MonoFifo.h"
#include "voice/StreamResampler.h"
#include "voice/VoiceRoom.h"

namespace yb
{
inline constexpr int roomRate = 48000;
inline constexpr int roomFrameSize = 480; // 10 ms at roomRate
// Received audio is converted to the device's rate in blocks this long.
inline constexpr int receivedBlockSize = 64;
// The most samples per channel a received frame may hold (120 ms at 48 kHz).
inline constexpr int maxFrameSamples = 5760;

using Frame = std::array<int16_t, roomFrameSize>;

// block × 32767, clamped to the 16-bit range.
Frame toFrame (const float* block);

// The frame's channels averaged into mono (out holds samplesPerChannel, at
// most maxFrameSamples); returns the largest magnitude.
float mixToMono (const RoomFrame& frame, float* out);

// Moves everything queued in `fifo` into `resampler` and hands `sink` each
// whole 10 ms frame at roomRate that it gives, converted from `rate`.
void drainToFrames (MonoFifo& fifo, StreamResampler& resampler, double rate,
                    const std::function<void (Frame&)>& sink);
} // namespace yb
