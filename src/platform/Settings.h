#pragma once
// The settings file and its keys. Message thread only.

#include <juce_data_structures/juce_data_structures.h>

namespace yb
{
namespace settingsKeys
{
inline constexpr const char* installId = "installId";
inline constexpr const char* artistName = "artistName";
inline constexpr const char* sessionCode = "sessionCode";
inline constexpr const char* producerHost = "producerHost";
inline constexpr const char* takesUncompressed = "takesUncompressed";
inline constexpr const char* metronome = "metronome";
inline constexpr const char* metronomeLevel = "metronomeLevel";
inline constexpr const char* countIn = "countIn";
inline constexpr const char* tracksOpen = "tracksOpen";
inline constexpr const char* audioDevices = "audioDevices";
inline constexpr const char* accountToken = "accountToken";
inline constexpr const char* latencySamples = "latencySamples";
inline constexpr const char* latencyDevice = "latencyDevice";
inline constexpr const char* lastTake = "lastTake";
} // namespace settingsKeys

// Application name "Yarrowby Artist", folder "Yarrowby", suffix "settings",
// everything else at JUCE's defaults (XML, 3 s delayed save, per user).
juce::PropertiesFile::Options settingsOptions();

// The settings file. It holds the account token where no keyring does (see
// AccountToken), so it is kept readable by its owner only: its folder is 0700
// and the file 0600 after every save, whichever path the save takes
// (explicit, delayed, or at destruction).
class SettingsFile : public juce::PropertiesFile
{
public:
    explicit SettingsFile (const juce::File& file,
                           const juce::PropertiesFile::Options& options = settingsOptions());
    explicit SettingsFile (const juce::PropertiesFile::Options& options = settingsOptions());
    ~SettingsFile() override;

    bool saveIfNeeded();

    // The stored install id; a fresh one is made and saved at once when absent.
    juce::String ensureInstallId();

private:
    void timerCallback() override;
    void restrictAccess() const;
};
} // namespace yb
