#pragma once
// The backup's ledger, the file ".cloud" in the takes folder: for each take,
// the hash of the sidecar text it had when it was last in step with the
// cloud, and the cloud's upload time of that sidecar. Any thread: pure.

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

namespace yb
{
struct LedgerEntry
{
    juce::String hash;         // String::hashCode64 of the sidecar text, in decimal; empty = not known
    juce::int64 uploaded = -1; // the cloud's time of that sidecar in ms; -1 = sent from here, time not yet known
};

// By take base name.
using Ledger = std::map<juce::String, LedgerEntry>;

// The hash of a sidecar's text as the ledger keeps it.
juce::String sidecarHash (const juce::String& text);

// The ledger a text holds: nothing when it is not a JSON object. Entries
// that are not [hash text, time] for a plain take name are dropped.
std::optional<Ledger> parseLedger (const juce::String& text);

// One line of JSON and CR LF; entries without a hash are left out.
juce::String ledgerText (const Ledger& ledger);
} // namespace yb
