#include "platform/Settings.h"

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace yb
{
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

bool SettingsFile::saveIfNeeded()
{
    const auto saved = juce::PropertiesFile::saveIfNeeded();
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

    if (file.existsAsFile())
        ::chmod (file.getFullPathName().toRawUTF8(), S_IRUSR | S_IWUSR);
   #endif
}
} // namespace yb
