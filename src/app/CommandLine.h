#pragma once
// The options the program answers on the command line, before anything opens
// a window or the audio device, so they work without a display. Called from
// main, on the main thread.

#include <optional>
#include <ostream>

namespace yb
{
// "--help" (or "-h") prints what the program does and where it keeps its
// files; "--version" prints its name and version. Either answers, and the
// program ends with the returned exit status. Any other argument is left
// alone, as the window has always ignored its command line: nullopt, start
// the application.
std::optional<int> answerCommandLine (int argc, const char* const* argv, std::ostream& out);
} // namespace yb
