#include "voice/VoiceRoom.h"

// This build has no voice server client: every connection attempt fails, so
// the voice chat stays in its failed state and keeps retrying.

namespace yb
{
struct VoiceRoom::Connection
{
};

VoiceRoom::VoiceRoom() = default;
VoiceRoom::~VoiceRoom() = default;

bool VoiceRoom::connect (const std::string&, const std::string&, const std::string&, const std::atomic<bool>&)
{
    return false;
}

bool VoiceRoom::connected() const { return false; }
void VoiceRoom::disconnect() {}
void VoiceRoom::setOnAudioFrame (const std::string&, const std::string&, FrameCallback) {}
void VoiceRoom::clearOnAudioFrame (const std::string&, const std::string&) {}
void VoiceRoom::captureFrame (const int16_t*) {}
bool VoiceRoom::hasParticipant (const std::string&) const { return false; }
} // namespace yb
