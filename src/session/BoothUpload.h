#pragma once
// The upload of one cloud-session take file to the producer's session: the
// service is asked where to put it, the bytes go there, and the service is
// told they are done. The reader is a pure function (any thread);
// uploadBoothTake blocks on the network and runs on the controller's upload
// pool thread.

#include "takes/BoothOutbox.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>

namespace yb
{
// The answer to the take request, at most maxUploadAnswerBytes of JSON: its
// "url", where the bytes go. Nothing when it is not one object with a
// non-empty string "url".
std::optional<juce::String> readUploadUrl (const juce::MemoryBlock& answer);

// Take, PUT, done for the file under its read-back name. Returns the status
// BoothOutbox::finished judges: done's status after a 2xx PUT, 0 after any
// other PUT status, the take request's status when it is not 200, and
// BoothOutbox::unreadable when the file cannot be read or must not be sent.
// No authorization goes with these calls: the session code is the key.
// A call under way ends within a second of `cancelled` turning true.
int uploadBoothTake (const juce::String& apiUrl, const juce::File& file, const BoothFileName& name,
                     const std::atomic<bool>* cancelled);

inline constexpr size_t maxUploadAnswerBytes = 64 * 1024;
} // namespace yb
