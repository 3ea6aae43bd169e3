/*
 * Reads the arguments in order, and the first one recognised decides: "--version --help" prints
 * the version alone. The answer goes to the stream passed in.
 */
#include "app/CommandLine.h"

#include "session/MainComponent.h"

#include <string_view>

namespace yb
{
std::optional<int> answerCommandLine (int argc, const char* const* argv, std::ostream& out)
{
    // Starts past argv[0], the program's own name; with no further arguments the loop is skipped
    // and the application starts.
    for (int i = 1; i < argc; ++i)
    {
        // As a string_view the argument is compared by its text; comparing the raw pointers would
        // not do that.
        const std::string_view arg (argv[i]);

        if (arg == "--version")
        {
            out << "Yarrowby Artist " << YB_APP_VERSION << "\n";
            return 0;
        }

        if (arg == "--help" || arg == "-h")
        {
            // The paths shown come from a default-constructed Places, so they aren't spelled out a
            // second time here.
            const MainComponent::Places places;
            out << "Usage: yarrowby-artist [--help | --version]\n"
                   "\n"
                   "Yarrowby Artist joins a producer's remote session: the producer's beat plays\n"
                   "in your headphones, in time, and every take is sent to the producer while it\n"
                   "is recorded and kept on disk, filed by song.\n"
                   "\n"
                   "  -h, --help     print this help and exit\n"
                   "      --version  print the version and exit\n"
                   "\n"
                   "Settings: " << places.settingsFile.getFullPathName() << "\n"
                << "Takes:    " << places.takesFolder.getFullPathName() << "\n"
                << "Audio:    JACK (PipeWire's JACK too) when a server runs, else ALSA;\n"
                   "          choose the devices in Mic & speakers.\n";
            return 0;
        }
    }

    return std::nullopt;
}
} // namespace yb
