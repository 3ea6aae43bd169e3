// Fuzzes what the cloud-session uploads read from outside: the service's
// answer to a take request, and the names of the files found in the outbox
// folder. Any bytes must be refused or read without a crash or undefined
// behaviour, and what comes out must keep what the readers promise.

#include "base/Config.h"
#include "session/BoothUpload.h"
#include "takes/BoothOutbox.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const juce::MemoryBlock bytes (data, size);

    if (const auto url = yb::readUploadUrl (bytes); url.has_value() && url->isEmpty())
        __builtin_trap();

    const auto name = yb::readBoothFileName (yb::decodeUtf8 (data, std::min<size_t> (size, 4096)));
    if (name.has_value()
        && (name->code.isEmpty() || name->code.length() > yb::codeLength || ! name->code.containsOnly (yb::codeAlphabet)
            || ! name->name.startsWith ("take-") || ! (name->name.endsWith (".ybt") || name->name.endsWith (".flac"))))
        __builtin_trap();

    yb::isUploadable (name.has_value() ? name->name : juce::String ("x.ybt"), bytes);
    return 0;
}
