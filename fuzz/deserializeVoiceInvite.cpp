// Fuzzes one session-message reader: any bytes must be refused or read
// without a crash, an out-of-bounds access or undefined behaviour, and what is
// accepted must keep the bounds the reader promises.

#include "protocol/SessionMessages.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (const auto invite = yb::deserializeVoiceInvite (juce::MemoryBlock (data, size)))
    {
        const bool urlOk = (invite->url.startsWith ("wss://") || invite->url.startsWith ("ws://")
                            || invite->url.startsWith ("mumble://"))
                           && invite->url.length() < 512;
        const bool tokenOk = invite->token.isNotEmpty() && invite->token.length() <= 4095;

        // What was accepted reads back the same once written again.
        const auto again = yb::deserializeVoiceInvite (yb::serialize (*invite));

        if (! urlOk || ! tokenOk || ! again || again->url != invite->url || again->token != invite->token)
            __builtin_trap();
    }

    return 0;
}
