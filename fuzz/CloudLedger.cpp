// Fuzzes the reader of the backup's ledger file: any bytes must be refused or
// read without a crash or undefined behaviour; every entry that comes out is
// a plain take name with a decimal hash and a believable time, and writing
// the ledger and reading it again gives the same entries for every name of
// printable ASCII, which take names are. (JUCE's JSON writer does not carry
// a character beyond the first 65536 through; such an entry is lost at the
// next save, and the take is compared with the cloud's copy again.)

#include "cloud/CloudLedger.h"
#include "cloud/CloudNames.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto ledger = yb::parseLedger (juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size));

    if (! ledger)
        return 0;

    for (const auto& [name, entry] : *ledger)
        if (! yb::isPlainFileName (name) || entry.hash.isEmpty() || entry.uploaded < -1)
            __builtin_trap();

    const auto again = yb::parseLedger (yb::ledgerText (*ledger));

    if (! again)
        __builtin_trap();

    for (const auto& [name, entry] : *ledger)
    {
        if (! name.containsOnly (" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"))
            continue;

        const auto at = again->find (name);

        if (at == again->end() || at->second.hash != entry.hash || at->second.uploaded != entry.uploaded)
            __builtin_trap();
    }

    return 0;
}
