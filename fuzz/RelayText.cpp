// Fuzzes the relay client's reading of the relay's JSON text messages: any
// text must be ignored or acted on without a crash or undefined behaviour,
// and what reaches the callbacks must keep the bounds the client promises.

#include "protocol/RelayClient.h"

// The client is never joined, so it follows no redirection: the fuzzer opens
// no connection anywhere.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static yb::RelayClient client { "artist" };
    static bool hooked = false;

    if (! hooked)
    {
        client.onUdpDirect = [] (const juce::MemoryBlock&, const std::vector<yb::RelayClient::Address>& to)
        {
            if (to.size() > 16)
                __builtin_trap();

            for (const auto& address : to)
                if (address.second < 1 || address.second > 65535 || address.first.isEmpty())
                    __builtin_trap();
        };
        hooked = true;
    }

    client.handleText (juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size));
    return 0;
}
