/*
 * Grants the microphone before returning; an empty callback is simply skipped.
 */
#include "platform/MicPermission.h"

namespace yb
{
void requestMicrophone (std::function<void (bool)> answer)
{
    if (answer)
        answer (true);
}
} // namespace yb
