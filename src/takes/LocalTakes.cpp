#include "takes/LocalTakes.h"

#include <filesystem>
#include <set>

namespace yb
{
namespace
{
namespace fs = std::filesystem;

// Deeper than any song folder: a take folder is never this many folders down.
constexpr int deepest = 64;

void search (const fs::path& folder, int depth, std::set<fs::path>& seen, std::map<juce::String, juce::File>& found)
{
    std::error_code error;

    // Folders are told apart by where their links lead, so one reached again
    // through a link is not searched again.
    const auto real = fs::canonical (folder, error);
    if (error || depth > deepest || ! seen.insert (real).second)
        return;

    fs::directory_iterator entries (folder, fs::directory_options::skip_permission_denied, error);

    for (; ! error && entries != fs::directory_iterator(); entries.increment (error))
    {
        const auto& path = entries->path();
        const auto name = juce::String::fromUTF8 (path.filename().string().c_str());

        if (name.startsWithChar ('.'))
            continue;

        std::error_code kind;

        if (entries->is_directory (kind))
            search (path, depth + 1, seen, found);
        else if (entries->is_regular_file (kind) && name.endsWithIgnoreCase (".wav"))
            found[name.dropLastCharacters (4)] = juce::File (juce::String::fromUTF8 (path.string().c_str()));
    }
}
} // namespace

std::map<juce::String, juce::File> findLocalTakes (const juce::File& root)
{
    std::map<juce::String, juce::File> found;
    std::set<fs::path> seen;
    search (fs::path (root.getFullPathName().toStdString()), 0, seen, found);
    return found;
}
} // namespace yb
