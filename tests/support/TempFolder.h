#pragma once
// A fresh folder under the system's temporary folder, removed with its contents
// when the test ends. Its name is claimed by creating it, so test processes
// running side by side never share one.

#include <juce_core/juce_core.h>

#include <cerrno>
#include <sys/stat.h>

namespace yb::test
{
class TempFolder
{
public:
    TempFolder() : folder (claimFolder()) {}

    ~TempFolder() { folder.deleteRecursively(); }

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    const juce::File& get() const { return folder; }
    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }

private:
    static juce::File claimFolder()
    {
        const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);

        juce::File candidate;

        do
            candidate = temp.getChildFile ("yarrowby-test-"
                                           + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        while (::mkdir (candidate.getFullPathName().toRawUTF8(), 0700) != 0 && errno == EEXIST);

        return candidate;
    }

    juce::File folder;
};
} // namespace yb::test
