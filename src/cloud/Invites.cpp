/*
 * Reads the first element of an answer's "invites" array into an Invite, or gives nothing. Types
 * and sizes are checked on the raw values, and the name and code again once cleaned, since
 * cleaning may leave too little.
 */
#include "cloud/Invites.h"

#include "base/Config.h"

#include <limits>

namespace yb
{
namespace
{
std::optional<int> inviteId (const juce::var& v)
{
    // Whole JSON numbers arrive as int or int64; a fraction or a text is no id.
    if (! v.isInt() && ! v.isInt64())
        return std::nullopt;

    // Compared while still 64 bits wide: 2147483648 is refused here, before the cast could wrap
    // it.
    const auto id = (juce::int64) v;
    if (id < 1 || id > std::numeric_limits<int>::max())
        return std::nullopt;

    return (int) id;
}

std::optional<juce::String> boundedText (const juce::var& v, int maxBytes)
{
    if (! v.isString())
        return std::nullopt;

    auto text = v.toString();
    if (text.getNumBytesAsUTF8() > (size_t) maxBytes)
        return std::nullopt;

    return text;
}
} // namespace

std::optional<Invite> readNewestInvite (const juce::var& answer)
{
    const auto* list = answer["invites"].getArray();
    if (list == nullptr || list->isEmpty())
        return std::nullopt;

    // Only this element is tried; when it is unreadable, later invites are not considered.
    const auto& newest = list->getReference (0);
    const auto id = inviteId (newest["id"]);
    const auto producer = boundedText (newest["producer"], maxProducerBytes);
    const auto code = boundedText (newest["code"], maxInviteCodeBytes);
    if (! id || ! producer || ! code)
        return std::nullopt;

    Invite invite { *id, tidyName (*producer), cleanCode (*code) };
    if (invite.producer.isEmpty() || ! isValidCode (invite.code))
        return std::nullopt;

    return invite;
}
} // namespace yb
