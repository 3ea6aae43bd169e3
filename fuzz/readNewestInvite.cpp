// Fuzzes the reading of the service's list of invites, from the bytes of
// its answer through the JSON reader: any bytes must be refused or read
// without a crash or undefined behaviour, and an invite that comes out must
// be one the artist can act on.

#include "base/Config.h"
#include "base/Json.h"
#include "cloud/Invites.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto json = yb::parseJson (yb::decodeUtf8 (data, size));
    if (! json.has_value())
        return 0;

    const auto invite = yb::readNewestInvite (*json);
    if (! invite.has_value())
        return 0;

    if (invite->id < 1 || invite->producer.isEmpty() || invite->producer.length() > 40
        || invite->producer != yb::tidyName (invite->producer) || ! yb::isValidCode (invite->code))
        __builtin_trap();

    return 0;
}
