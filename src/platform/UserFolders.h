#pragma once
// The user's own folders: where programs keep their settings and where the
// user keeps music. Any thread: each call reads the environment and, for the
// music folder, one small file; nothing is cached, so a changed HOME or
// XDG_CONFIG_HOME is seen by the next call.

#include <juce_core/juce_core.h>

#include <optional>

namespace yb
{
// Linux and the BSDs: $XDG_CONFIG_HOME when it is an absolute path (a
// relative one is ignored, as the XDG base directory rules ask), else
// ~/.config. Elsewhere: the platform's per-user application data folder.
juce::File userConfigFolder();

// Linux and the BSDs: XDG_MUSIC_DIR from user-dirs.dirs in the config folder,
// the file that xdg-user-dirs-update writes and desktop file managers read;
// ~/Music when the file does not name one. The folder named there is used
// even when it does not exist yet: takes create the folders they need, and
// guessing another place would scatter them. Elsewhere: the platform's music
// folder.
juce::File userMusicFolder();

// One XDG user folder from the text of a user-dirs.dirs file: the value of
// the last line "XDG_<name>_DIR=VALUE", where VALUE is "$HOME/Path" or
// "/Path" in double quotes, with shell backslash escapes. Lines of any other
// form (comments, relative paths, other variables) are skipped.
std::optional<juce::File> readUserDirsLine (const juce::String& text, const juce::String& name,
                                            const juce::File& home);
} // namespace yb
