// Fuzzes the reader of the backup's ledger file: any bytes must be refused or
// read without a crash or undefined behaviour; every entry that comes out is
// a plain take name with a decimal hash and a believable time, and writing
// the ledger and reading it again gives the same entries.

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

    if (! again || again->size() != ledger->size())
        __builtin_trap();

    for (const auto& [name, entry] : *ledger)
        if (again->at (name).hash != entry.hash || again->at (name).uploaded != entry.uploaded)
            __builtin_trap();

    return 0;
}
