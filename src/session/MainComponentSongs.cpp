// Filing takes by song: the song question asked once per session, the song
// the next take goes into, and moving or naming a session's song.

#include "session/MainComponent.h"

namespace
{
const juce::String untitled = "Untitled";
const juce::String renameNotice = "Couldn't rename the song's folder. Close anything that has it open, and try again.";
} // namespace

void MainComponent::askSong (const juce::String& source, const juce::String& name)
{
    if (songAsked || sessionId.isEmpty())
        return;

    songAsked = true;
    songSource = source;
    songTitle = name.trim();
    if (songTitle.equalsIgnoreCase (untitled))
        songTitle = {};

    // Songs known only from the cloud takes list would be offered here too;
    // that list is not kept yet.
    offeredSong = songs.forSource (source);

    songQuestion = offeredSong.has_value() ? 1 : 2;
    songList = songs.list();
}

yb::Songs::Song MainComponent::offeredHere()
{
    if (auto local = songs.find (offeredSong->id))
        return *local;

    // A song known from elsewhere keeps its id here.
    return songs.create (offeredSong->folder.getFileName(), songSource, offeredSong->id);
}

void MainComponent::fileTakesInSong()
{
    if (! currentSong.has_value())
    {
        if (offeredSong.has_value())
            useSong (offeredHere(), false);
        else
            useSong (songs.create (songTitle.isNotEmpty() ? songTitle : untitled, songSource, {}), true);
    }

    takeWriter.folder = currentSong->folder;
    takeWriter.tags.set ("song", currentSong->id);
    takeWriter.tags.set ("songName", currentSong->folder.getFileName());
    takeWriter.tags.set ("session", sessionId);
    takeWriter.tags.set ("source", songSource);
}

void MainComponent::useSong (const yb::Songs::Song& song, bool createdForSession)
{
    // The take being written stays where it is until it is finished.
    if (recordingOrFinishing())
    {
        afterStop = [this, song, createdForSession] { useSong (song, createdForSession); };
        return;
    }

    if (currentSong.has_value() && currentSong->folder != song.folder)
        songs.moveSession (sessionId, *currentSong, song);

    currentSong = song;
    songCreatedForSession = createdForSession;
    if (songSource.isNotEmpty())
        currentSong->sources.addIfNotAlreadyThere (songSource);
    currentSong->used = (double) juce::Time::currentTimeMillis();
    songs.save (*currentSong);
    songList = songs.list();
}

void MainComponent::nameSong (const juce::String& name)
{
    songQuestion = 0;
    const auto n = name.trim().isNotEmpty() ? name.trim() : untitled;

    if (recordingOrFinishing())
    {
        afterStop = [this, n] { nameSong (n); };
        return;
    }

    if (currentSong.has_value() && songCreatedForSession)
    {
        if (! songs.rename (*currentSong, n))
            takeNotice = renameNotice;
        songList = songs.list();
        return;
    }

    useSong (songs.create (n, songSource, {}), true);
}

void MainComponent::endSongSession()
{
    // A take still being recorded is finished first, in the song it was
    // filed in, so that its folder is not dropped while it is written.
    if (engine.recording)
        stopTake();
    if (stopPending)
    {
        drainBlocks();
        finishTake();
    }

    if (currentSong.has_value() && songCreatedForSession)
        songs.dropIfEmpty (currentSong->folder);

    currentSong.reset();
    offeredSong.reset();
    songList.clear();
    songCreatedForSession = false;
    songAsked = false;
    songQuestion = 0;
    songSource = {};
    songTitle = {};
    sessionId = {};
    afterStop = nullptr;
}

void MainComponent::addToSong (bool yes)
{
    if (yes && offeredSong.has_value())
    {
        songQuestion = 0;
        useSong (offeredHere(), false);
        return;
    }

    songQuestion = 2;
}

void MainComponent::moveToSong (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) songList.size()))
        return;

    const auto song = songList[(size_t) index]; // useSong replaces the list
    useSong (song, false);
}
