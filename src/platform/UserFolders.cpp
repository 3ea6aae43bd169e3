/*
 * Resolves the user's config and music folders. On Linux and the BSDs the music folder depends on
 * the config folder: userMusicFolder() reads user-dirs.dirs there and passes its text to
 * readUserDirsLine(), which strips the quoting with unquote() and puts the home folder in place of
 * $HOME.
 */
#include "platform/UserFolders.h"

#include <cstdlib>

namespace yb
{
namespace
{
juce::File home()
{
    return juce::File ("~");
}

// The value between the double quotes, unescaped; nothing when the quotes
// are not closed.
std::optional<juce::String> unquote (juce::String::CharPointerType p)
{
    if (*p != '"')
        return std::nullopt;
    ++p;

    juce::String value;
    for (; ! p.isEmpty(); ++p)
    {
        auto c = *p;
        if (c == '"')
            return value;
        if (c == '\\')
        {
            // The character after a backslash is taken as it is, so an escaped quote does not end
            // the value; a backslash at the very end leaves the quotes unclosed.
            ++p;
            if (p.isEmpty())
                return std::nullopt;
            c = *p;
        }
        value += juce::String::charToString (c);
    }
    return std::nullopt;
}
} // namespace

std::optional<juce::File> readUserDirsLine (const juce::String& text, const juce::String& name,
                                            const juce::File& homeFolder)
{
    const auto key = "XDG_" + name + "_DIR";
    std::optional<juce::File> found;

    for (const auto& rawLine : juce::StringArray::fromLines (text))
    {
        const auto line = rawLine.trim();
        if (! line.startsWith (key))
            continue;

        const auto rest = line.substring (key.length()).trimStart();
        // Rejects longer names that merely begin with the key, such as XDG_MUSIC_DIRS.
        if (! rest.startsWithChar ('='))
            continue;

        // The temporary string lives until unquote() has returned, so the pointer stays valid.
        const auto value = unquote (rest.substring (1).trimStart().getCharPointer());
        if (! value.has_value())
            continue;

        // Dropping six characters turns "$HOME/Music" into "Music"; a bare "$HOME" leaves nothing,
        // which gives the home folder itself.
        if (*value == "$HOME" || value->startsWith ("$HOME/"))
            found = homeFolder.getChildFile (value->substring (6));
        else if (value->startsWithChar ('/'))
            found = juce::File (*value);
    }

    return found;
}

juce::File userConfigFolder()
{
   #if JUCE_LINUX || JUCE_BSD
    // Only a path from the root counts: JUCE would also take "~" as absolute,
    // a shell-ism that the variable never holds.
    if (const char* configured = std::getenv ("XDG_CONFIG_HOME"); configured != nullptr && configured[0] == '/')
        return juce::File (configured);

    return home().getChildFile (".config");
   #else
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
   #endif
}

juce::File userMusicFolder()
{
   #if JUCE_LINUX || JUCE_BSD
    const auto dirs = userConfigFolder().getChildFile ("user-dirs.dirs");
    // A missing file loads as empty text, which holds no match and so leads to ~/Music.
    if (auto music = readUserDirsLine (dirs.loadFileAsString(), "MUSIC", home()))
        return *music;

    return home().getChildFile ("Music");
   #else
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
   #endif
}
} // namespace yb
