// Filing takes by song, through song filing: the question asked once per
// session, and moving or naming a session's song. Every change of the song
// folders holds the lock the backup thread holds for its own.

#include "session/MainComponent.h"

void MainComponent::askSong (const juce::String& source, const juce::String& name)
{
    // A song this computer has not seen may already hold the project's
    // takes from another computer of the account.
    std::optional<yb::SongFiling::CloudSong> fromCloud;
    if (cloudTakes.list != nullptr)
        if (const auto* take = yb::firstFiledTakeOf (*cloudTakes.list, source))
            fromCloud = yb::SongFiling::CloudSong { take->song, take->songName };

    songs.ask (source, name, fromCloud);
}

void MainComponent::useSong (const yb::Songs::Song& song, bool createdForSession)
{
    const juce::ScopedLock held (songFolders);
    songs.use (song, createdForSession);
}

void MainComponent::nameSong (const juce::String& name)
{
    const juce::ScopedLock held (songFolders);
    songs.name (name);
}

void MainComponent::endSongSession()
{
    // A take still being recorded is finished first, in the song it was
    // filed in, so that its folder is not dropped while it is written.
    if (engine.recording)
        stopTake();
    if (takes.finishing())
    {
        takes.drain();
        takes.finish();
    }

    const juce::ScopedLock held (songFolders);
    songs.endSession();
}

void MainComponent::addToSong (bool yes)
{
    const juce::ScopedLock held (songFolders);
    songs.addToOffered (yes);
}

void MainComponent::moveToSong (int index)
{
    const juce::ScopedLock held (songFolders);
    songs.moveTo (index);
}
