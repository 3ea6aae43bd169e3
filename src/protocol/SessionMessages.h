#pragma once
// The small session messages: hello, display name, project and song, loop
// range, voice-room invitation and connection report, with their writers and
// readers. Any thread: pure functions of their arguments.
//
// Readers take one whole message and return no value when it is not the
// message they read or breaks its bounds; they never throw.

#include <juce_core/juce_core.h>

#include <optional>

namespace yb
{
struct PeerName
{
    juce::String name;
};

struct ProjectInfo
{
    juce::String id;   // 1 to 64 of "0123456789abcdefABCDEF-"
    juce::String name; // tidied; may be empty
};

struct LoopInfo
{
    double start = 0.0;  // quarter notes, 0 to 1 000 000
    double length = 0.0; // quarter notes, 0 to 1 000 000
};

struct VoiceInvite
{
    juce::String url;   // "wss://", "ws://" or "mumble://", under 512 characters
    juce::String token; // 1 to 4095 of letters, digits, '-', '_' and '.'
};

struct ConnectionReport
{
    int32_t cushionChoice = 0;
    int32_t delayMs = 0;
    int32_t cutOuts = 0;
    int32_t cutOutsAtMost = 0;
    int32_t skipTake = 0;
    int32_t skipBar = 0;
};

// RSHI: the code is cleaned again, so a typed "abcd-2345" goes as "ABCD2345".
juce::MemoryBlock serializeHello (const juce::String& code);

// RSAI: the name goes through tidyName.
juce::MemoryBlock serialize (const PeerName& name);
std::optional<PeerName> deserializePeerName (const juce::MemoryBlock& block);

// RSSG, RSLP and RSVI come from the producer; their writers build the same
// bytes for tests and for the fuzzers' seeds.
juce::MemoryBlock serialize (const ProjectInfo& project);
std::optional<ProjectInfo> deserializeProjectInfo (const juce::MemoryBlock& block);

juce::MemoryBlock serialize (const LoopInfo& loop);
std::optional<LoopInfo> deserializeLoopInfo (const juce::MemoryBlock& block);

juce::MemoryBlock serialize (const VoiceInvite& invite);
std::optional<VoiceInvite> deserializeVoiceInvite (const juce::MemoryBlock& block);

// RSCN: six int32 in field order. The producer reads it; we only write it.
juce::MemoryBlock serialize (const ConnectionReport& report);

// The first int32 of a block (its tag), or 0 when it is shorter than 4 bytes.
int32_t tagOf (const juce::MemoryBlock& block);
} // namespace yb
