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

// Where the settings file lives: on Linux and the BSDs
// $XDG_CONFIG_HOME/Yarrowby/Yarrowby Artist.settings (~/.config by default);
// elsewhere the options' own default place.
juce::File defaultSettingsFile();

// Where earlier versions kept it on Linux: JUCE's default for the same
// options, a visible folder in the home (~/Yarrowby). The same file as
// defaultSettingsFile() on the other platforms.
juce::File formerSettingsFile();

enum class SettingsMove
{
    nothingToMove, // no file at the old place, or both places are one
    moved,         // the new file is saved and the old one removed
    finished,      // an earlier move had saved the new file; the old copy is gone now
    kept,          // the old file stays where it was (see moveSettingsFile)
};

// Moves a settings file to its new place so that no crash or failed write
// loses it: the bytes are written to a temporary file beside the new one and
// synced, renamed over to the new name (one atomic step), the folder synced,
// and only then is the old file removed (with its folder, when that is left
// empty). Any failure before the rename leaves the old file as it was and no
// new one. When a file already exists at the new place it wins: an identical
// old copy (a move interrupted after its rename) is removed, a different one
// is kept untouched. The new folder gets 0700 and the file 0600.
SettingsMove moveSettingsFile (const juce::File& from, const juce::File& to);

// moveSettingsFile (formerSettingsFile(), defaultSettingsFile()); run once at
// start, before anything opens the settings.
SettingsMove moveFormerSettings();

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
