#pragma once
// Asks the platform whether the microphone may be used. Message thread.

#include <functional>

namespace yb
{
// Calls answer(true) or answer(false) at once when the platform has already
// decided; otherwise shows the platform's prompt and calls answer on the
// message thread once the user has chosen. Linux has no such permission, so
// there the answer is always true, at once.
void requestMicrophone (std::function<void (bool)> answer);
} // namespace yb
