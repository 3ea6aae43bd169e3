/*
 * Locates, relocates and guards the settings file. Both places are built from settingsOptions(),
 * and moveSettingsFile() carries the bytes from one to the other through a synced temporary copy
 * and a rename. An open SettingsFile sends its explicit, delayed and closing saves through its own
 * saveIfNeeded(), which lets JUCE write first and then sets the owner-only modes again.
 */
#include "platform/Settings.h"

#include "platform/UserFolders.h"

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace yb
{
namespace
{
#if ! JUCE_WINDOWS
// A write may take fewer bytes than asked: if 60 of 100 go out, the pointer moves on by 60 and the
// loop asks for the other 40.
bool writeAll (int fd, const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto written = ::write (fd, bytes, size);
        // A signal interrupted the call before any byte was written, so the same range is tried
        // again.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= (size_t) written;
    }
    return true;
}

// The new copy, complete and on the disk, under a name of its own.
bool writeSynced (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // Created with mode 0600, so the copy starts out readable by its owner only; O_TRUNC empties a
    // leftover from an interrupted move.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;

    const bool ok = writeAll (fd, bytes.getData(), bytes.getSize()) && ::fsync (fd) == 0;
    // close() comes first in the expression so that the descriptor is released after a failed
    // write too; its own error also counts as failure.
    return ::close (fd) == 0 && ok;
}

// A rename is durable only once the folder that holds the name is synced.
void syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}
#endif
} // namespace

juce::File defaultSettingsFile()
{
    const auto options = settingsOptions();
   #if JUCE_LINUX || JUCE_BSD
    return userConfigFolder().getChildFile (options.folderName)
                             .getChildFile (options.applicationName + "." + options.filenameSuffix);
   #else
    return options.getDefaultFile();
   #endif
}

juce::File formerSettingsFile()
{
    return settingsOptions().getDefaultFile();
}

SettingsMove moveSettingsFile (const juce::File& from, const juce::File& to)
{
    if (from == to || ! from.existsAsFile())
        return SettingsMove::nothingToMove;

   #if JUCE_WINDOWS
    return SettingsMove::kept;
   #else
    juce::MemoryBlock bytes;
    if (! from.loadFileAsData (bytes))
        return SettingsMove::kept;

    if (to.exists())
    {
        juce::MemoryBlock present;
        // Only a byte-for-byte equal file shows that the earlier copy was complete; a folder or an
        // unreadable file at the new place keeps the old one.
        if (! to.existsAsFile() || ! to.loadFileAsData (present) || present != bytes)
            return SettingsMove::kept;

        from.deleteFile();
        from.getParentDirectory().deleteFile(); // only when empty
        return SettingsMove::finished;
    }

    const auto folder = to.getParentDirectory();
    if (! folder.createDirectory())
        return SettingsMove::kept;
    ::chmod (folder.getFullPathName().toRawUTF8(), S_IRWXU);

    // In the target's own folder, because rename() cannot cross file systems.
    const auto temporary = folder.getChildFile ("." + to.getFileName() + ".moving");
    if (! writeSynced (temporary, bytes)
        || ::rename (temporary.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) != 0)
    {
        temporary.deleteFile();
        return SettingsMove::kept;
    }
    syncFolder (folder);

    from.deleteFile();
    from.getParentDirectory().deleteFile(); // only when empty
    return SettingsMove::moved;
   #endif
}

SettingsMove moveFormerSettings()
{
    return moveSettingsFile (formerSettingsFile(), defaultSettingsFile());
}

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Yarrowby Artist";
    options.folderName = "Yarrowby";
    options.osxLibrarySubFolder = "Application Support";
    options.filenameSuffix = "settings";
    return options;
}

SettingsFile::SettingsFile (const juce::File& file, const juce::PropertiesFile::Options& options)
    : juce::PropertiesFile (file, options)
{
    restrictAccess();
}

SettingsFile::SettingsFile (const juce::PropertiesFile::Options& options)
    : SettingsFile (options.getDefaultFile(), options)
{
}

SettingsFile::~SettingsFile()
{
    // Save here, while the mode can still be set; the base class's own save at
    // destruction then finds nothing left to write.
    saveIfNeeded();
}

// JUCE's method is not virtual, so this one hides it: a call through a PropertiesFile reference
// would skip the modes.
bool SettingsFile::saveIfNeeded()
{
    const auto saved = juce::PropertiesFile::saveIfNeeded();
    // After the save, since JUCE replaces the file with a newly written one that does not carry
    // the old mode.
    restrictAccess();
    return saved;
}

juce::String SettingsFile::ensureInstallId()
{
    auto id = getValue (settingsKeys::installId);

    if (id.isEmpty())
    {
        id = juce::Uuid().toString(); // 32 lower-case hex digits, no dashes
        setValue (settingsKeys::installId, id);
        // Saved now, not after the usual delay, so a crash soon afterwards does not cost the id;
        // when the save fails the id is still returned.
        saveIfNeeded();
    }

    return id;
}

void SettingsFile::timerCallback()
{
    saveIfNeeded();
}

void SettingsFile::restrictAccess() const
{
    const auto& file = getFile();
    const auto folder = file.getParentDirectory();

    if (! folder.exists())
        folder.createDirectory();

   #if ! JUCE_WINDOWS
    ::chmod (folder.getFullPathName().toRawUTF8(), S_IRWXU);

    // There may be no file before the first save.
    if (file.existsAsFile())
        ::chmod (file.getFullPathName().toRawUTF8(), S_IRUSR | S_IWUSR);
   #endif
}
} // namespace yb
