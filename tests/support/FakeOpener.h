#pragma once
// A stand-in for the desktop's xdg-open, first on PATH for as long as it
// lives: each start writes its argument vector, as JSON, to a file of its own
// in its folder, and opens nothing.

#include <juce_core/juce_core.h>

#include "support/TempFolder.h"

#include <cstdlib>

namespace yb::test
{
class FakeOpener
{
public:
    FakeOpener()
    {
        const auto script = program();
        script.replaceWithText ("#!/usr/bin/python3\n"
                                "import json, os, sys\n"
                                "here = os.path.dirname(os.path.abspath(sys.argv[0]))\n"
                                "name = os.path.join(here, 'start-%d' % os.getpid())\n"
                                "with open(name + '.tmp', 'w') as f:\n"
                                "    json.dump(sys.argv, f)\n"
                                "os.rename(name + '.tmp', name + '.json')\n",
                                false, false, "\n");
        script.setExecutePermission (true);

        const char* path = std::getenv ("PATH");
        savedPath = path != nullptr ? juce::String (path) : juce::String();
        ::setenv ("PATH", folder.get().getFullPathName().toRawUTF8(), 1);
    }

    ~FakeOpener() { ::setenv ("PATH", savedPath.toRawUTF8(), 1); }

    juce::File program() const { return folder / "xdg-open"; }

    // The argument vectors of every start so far, each a list of texts.
    juce::Array<juce::StringArray> starts() const
    {
        juce::Array<juce::StringArray> found;

        for (const auto& file : folder.get().findChildFiles (juce::File::findFiles, false, "start-*.json"))
        {
            juce::StringArray arguments;
            const auto parsed = juce::JSON::parse (file);

            if (const auto* list = parsed.getArray())
                for (const auto& a : *list)
                    arguments.add (a.toString());

            found.add (arguments);
        }

        return found;
    }

private:
    TempFolder folder;
    juce::String savedPath;
};
} // namespace yb::test
