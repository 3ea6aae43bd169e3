// Filing takes by song, through song filing: the question asked once per
// session, and moving or naming a session's song.

#include "session/MainComponent.h"

void MainComponent::askSong (const juce::String& source, const juce::String& name)
{
    songs.ask (source, name);
}

void MainComponent::useSong (const yb::Songs::Song& song, bool createdForSession)
{
    songs.use (song, createdForSession);
}

void MainComponent::nameSong (const juce::String& name)
{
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

    songs.endSession();
}

void MainComponent::addToSong (bool yes)
{
    songs.addToOffered (yes);
}

void MainComponent::moveToSong (int index)
{
    songs.moveTo (index);
}
