// Saves cloud-session pack takes into the outbox folder given as its one
// argument, one after another, until it is killed: before each it prints
// the number of the take it starts writing. The crash test kills it in the
// middle of a write.

#include "takes/BoothOutbox.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
        return 2;

    yb::BoothOutbox outbox (juce::File (juce::String::fromUTF8 (argv[1])));

    // Large enough that a write takes a while: 64 messages of 256 KiB.
    std::vector<juce::MemoryBlock> messages;
    for (int i = 0; i < 64; ++i)
    {
        messages.emplace_back (256 * 1024);
        messages.back().fillWith ((juce::uint8) i);
    }

    for (int take = 1;; ++take)
    {
        std::printf ("%d\n", take);
        std::fflush (stdout);
        outbox.save ("BTHS2345-take-" + juce::String (take) + "-1f", messages);
    }
}
