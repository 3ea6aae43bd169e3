#pragma once
// A producer's invite to a session, as the service lists them in the answer
// of "/api/invites". The reader is a pure function (any thread).

#include <juce_core/juce_core.h>

#include <optional>

namespace yb
{
struct Invite
{
    int id = 0;            // the service's id, 1 or more
    juce::String producer; // tidied, never empty
    juce::String code;     // a valid session code, cleaned
};

// The newest invite: the first element of the answer's "invites" array.
// Nothing when the answer lists none, or when that element has no id from 1
// to INT32_MAX, no producer name left after tidying, or no valid session code
// once cleaned. Texts longer than any real name or code are refused before
// they are read.
std::optional<Invite> readNewestInvite (const juce::var& answer);

inline constexpr int maxProducerBytes = 256;
inline constexpr int maxInviteCodeBytes = 64;
} // namespace yb
