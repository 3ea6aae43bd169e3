#pragma once
// The size limit of one message from the relay or the producer, whichever way
// it travels: the WebSocket ends a connection that brings a larger one, and
// the beat's UDP fragments are never put together into a larger one. Any
// thread: constants only.

#include <cstddef>

namespace yb
{
inline constexpr size_t messageSizeLimit = 8 * 1024 * 1024;
} // namespace yb
