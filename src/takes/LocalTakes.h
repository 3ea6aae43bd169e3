#pragma once
// The take files on this computer, by name. Any thread: it only reads
// folders, and a large takes folder takes a while, so the message thread
// hands it to a worker.

#include <juce_core/juce_core.h>

#include <map>

namespace yb
{
// Every ".wav" file under root, in its folders and theirs, by its name
// without the extension; of two with one name, the one found later. Hidden
// files and folders (the cloud-session outbox among them) are passed over.
// Folders linked in are searched too, each folder once however many links
// lead to it, so a link back to a folder above ends there.
std::map<juce::String, juce::File> findLocalTakes (const juce::File& root);
} // namespace yb
