// One step of the cloud backup in a process of its own, so that a test can
// kill it (SIGKILL) in the middle of a transfer and look at what it left.
//
// Usage: yb_cloud_sync_child ROOT API TOKEN pass
//        yb_cloud_sync_child ROOT API TOKEN fetch BASE
// Exits 0 when the step succeeded.

#include "cloud/CloudSync.h"

int main (int argc, char** argv)
{
    if (argc < 5)
        return 2;

    juce::CriticalSection folders;
    yb::CloudSync cloud (juce::File (juce::String::fromUTF8 (argv[1])), folders);
    cloud.useService (juce::String::fromUTF8 (argv[2]), juce::String::fromUTF8 (argv[3]));

    const juce::String step (argv[4]);

    if (step == "pass")
        return cloud.pass() ? 0 : 1;
    if (step == "fetch" && argc > 5)
        return cloud.fetchOne (juce::String::fromUTF8 (argv[5])) ? 0 : 1;

    return 2;
}
