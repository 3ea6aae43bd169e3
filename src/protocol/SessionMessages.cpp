/*
 * Turns small session values into tagged byte blocks and reads them back. A writer puts the int32
 * tag first and then the bare fields, so its order of writes and the reader's order of reads must
 * change together. A reader checks the block's size, then the tag, then the fields, and hands out
 * a value only once its checks have passed. Nothing is kept between calls.
 */
#include "protocol/SessionMessages.h"

#include "base/Config.h"
#include "protocol/ByteReader.h"
#include "protocol/MessageTags.h"

#include <cmath>

namespace yb
{
namespace
{
constexpr const char* projectIdCharacters = "0123456789abcdefABCDEF-";
constexpr const char* tokenCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.";
constexpr int projectIdLimit = 64;
// Compared with "less than", unlike the two limits around it: 511 characters pass and 512 do not,
// while a token of exactly 4095 passes.
constexpr int urlLimit = 512; // a URL must be shorter
constexpr int tokenLimit = 4095;
constexpr double positionLimit = 1000000.0;

bool sizeWithin (const juce::MemoryBlock& block, size_t least, size_t most)
{
    return block.getSize() >= least && block.getSize() <= most;
}

// Both ends count as valid, so 0 and 1000000 pass; a negative number, an infinity or a NaN from
// the wire does not.
bool isPosition (double value)
{
    return std::isfinite (value) && value >= 0.0 && value <= positionLimit;
}
} // namespace

int32_t tagOf (const juce::MemoryBlock& block)
{
    return ByteReader (block).readInt32(); // 0 when too short
}

juce::MemoryBlock serializeHello (const juce::String& code)
{
    juce::MemoryOutputStream out;
    out.writeInt (tags::hello);
    out.writeString (cleanCode (code));
    return out.getMemoryBlock();
}

juce::MemoryBlock serialize (const PeerName& name)
{
    juce::MemoryOutputStream out;
    out.writeInt (tags::peerName);
    out.writeString (tidyName (name.name));
    return out.getMemoryBlock();
}

std::optional<PeerName> deserializePeerName (const juce::MemoryBlock& block)
{
    // The least is 4 bytes of tag and the zero byte that ends an empty string.
    if (! sizeWithin (block, 5, 256))
        return std::nullopt;

    ByteReader in (block);
    if (in.readInt32() != tags::peerName)
        return std::nullopt;

    return PeerName { tidyName (in.readString()) };
}

// Writes both fields unchecked: an id of 65 characters goes out, but the reader below refuses it.
juce::MemoryBlock serialize (const ProjectInfo& project)
{
    juce::MemoryOutputStream out;
    out.writeInt (tags::projectInfo);
    out.writeString (project.id);
    out.writeString (project.name);
    return out.getMemoryBlock();
}

std::optional<ProjectInfo> deserializeProjectInfo (const juce::MemoryBlock& block)
{
    if (! sizeWithin (block, 6, 512))
        return std::nullopt;

    ByteReader in (block);
    if (in.readInt32() != tags::projectInfo)
        return std::nullopt;

    ProjectInfo project;
    project.id = in.readString();
    project.name = tidyName (in.readString());

    // The id is refused rather than repaired, while the name is only tidied. The empty test is
    // needed because containsOnly is true for an empty string.
    if (project.id.isEmpty() || project.id.length() > projectIdLimit || ! project.id.containsOnly (projectIdCharacters))
        return std::nullopt;

    return project;
}

juce::MemoryBlock serialize (const LoopInfo& loop)
{
    juce::MemoryOutputStream out;
    out.writeInt (tags::loopInfo);
    out.writeDouble (loop.start);
    out.writeDouble (loop.length);
    return out.getMemoryBlock();
}

std::optional<LoopInfo> deserializeLoopInfo (const juce::MemoryBlock& block)
{
    // 4 bytes of tag and two doubles of 8.
    if (block.getSize() != 20)
        return std::nullopt;

    ByteReader in (block);
    if (in.readInt32() != tags::loopInfo)
        return std::nullopt;

    LoopInfo loop;
    loop.start = in.readDouble();
    loop.length = in.readDouble();

    // Start and length are checked one by one, and a length of 0 passes.
    if (! isPosition (loop.start) || ! isPosition (loop.length))
        return std::nullopt;

    return loop;
}

juce::MemoryBlock serialize (const VoiceInvite& invite)
{
    juce::MemoryOutputStream out;
    out.writeInt (tags::voiceInvite);
    out.writeString (invite.url);
    out.writeString (invite.token);
    return out.getMemoryBlock();
}

std::optional<VoiceInvite> deserializeVoiceInvite (const juce::MemoryBlock& block)
{
    if (! sizeWithin (block, 8, 8192))
        return std::nullopt;

    ByteReader in (block);
    if (in.readInt32() != tags::voiceInvite)
        return std::nullopt;

    VoiceInvite invite;
    invite.url = in.readString();
    invite.token = in.readString();

    // A voice server's own scheme as well as the WebSocket ones; which of
    // them a room can be reached by is the voice room binding's to say.
    const bool urlOk = (invite.url.startsWith ("wss://") || invite.url.startsWith ("ws://")
                        || invite.url.startsWith ("mumble://"))
                       && invite.url.length() < urlLimit;
    // As with the project id, an empty token would get through containsOnly, so it is ruled out
    // first.
    const bool tokenOk = invite.token.isNotEmpty() && invite.token.length() <= tokenLimit
                         && invite.token.containsOnly (tokenCharacters);

    if (! urlOk || ! tokenOk)
        return std::nullopt;

    return invite;
}

juce::MemoryBlock serialize (const ConnectionReport& report)
{
    juce::MemoryOutputStream out;
    out.writeInt (tags::connectionReport);
    // Six bare int32 after the tag, 28 bytes in all: a value's place in this list is all that
    // identifies it.
    for (auto value : { report.cushionChoice, report.delayMs, report.cutOuts,
                        report.cutOutsAtMost, report.skipTake, report.skipBar })
        out.writeInt (value);
    return out.getMemoryBlock();
}
} // namespace yb
