#include "songs/SongFiling.h"

#include "takes/TakeRecovery.h"

namespace yb
{
namespace
{
const juce::String untitled = "Untitled";
// Waiting longer than this for a move on the way out would hang the quit.
constexpr int diskJobsWaitMs = 30000;
} // namespace

const juce::String SongFiling::renameNotice =
    "Couldn't rename the song's folder. Close anything that has it open, and try again.";

SongFiling::SongFiling (const juce::File& takesFolder, Recorder& r) : songs (takesFolder), recorder (r) {}

SongFiling::~SongFiling()
{
    *alive = false;

    // Every queued move still runs: dropping one would leave a session's
    // takes split over two songs.
    const auto giveUp = juce::Time::getMillisecondCounter() + (juce::uint32) diskJobsWaitMs;
    while (disk.getNumJobs() > 0 && juce::Time::getMillisecondCounter() < giveUp)
        juce::Thread::sleep (5);
}

void SongFiling::recoverAndTidy()
{
    onDisk ([this]
    {
        // Takes cut short by a crash get their sidecars back before the
        // library files loose takes into songs.
        recoverTakes (songs.root);
        songs.tidy();
    });
}

void SongFiling::beginSession()
{
    session = juce::Uuid().toDashedString();
    askDeadline = 0;
}

void SongFiling::endSession()
{
    if (currentSong.has_value() && songCreatedForSession)
        onDisk ([this, folder = currentSong->folder] { songs.dropIfEmpty (folder); });

    currentSong.reset();
    offeredSong.reset();
    songList.clear();
    songCreatedForSession = false;
    asked = false;
    currentQuestion = SongQuestion::none;
    songSource = {};
    songTitle = {};
    session = {};
    askDeadline = 0;
    waiting.clear();
}

void SongFiling::welcomed (juce::uint32 nowMs)
{
    if (askDeadline == 0)
        askDeadline = juce::jmax (nowMs + askDelayMs, (juce::uint32) 1);
}

bool SongFiling::askDue (juce::uint32 nowMs) const
{
    return askDeadline != 0 && (juce::int32) (nowMs - askDeadline) >= 0;
}

void SongFiling::ask (const juce::String& source, const juce::String& name, const std::optional<CloudSong>& fromCloud)
{
    if (asked || session.isEmpty())
        return;

    asked = true;
    songSource = source;
    songTitle = name.trim();
    if (songTitle.equalsIgnoreCase (untitled))
        songTitle = {};

    offeredSong = songs.forSource (source);
    if (! offeredSong.has_value() && source.isNotEmpty() && fromCloud.has_value())
        offeredSong = songs.fromCloud (fromCloud->id, fromCloud->name);

    currentQuestion = offeredSong.has_value() ? SongQuestion::isThisTheSong : SongQuestion::nameTheSong;
    refreshList();
}

SongFiling::Song SongFiling::offeredHere()
{
    if (auto local = songs.find (offeredSong->id))
        return *local;

    // A song known from elsewhere keeps its id here.
    return songs.create (offeredSong->folder.getFileName(), songSource, offeredSong->id);
}

void SongFiling::fileTakes()
{
    // The first take of a session has no takes to move: its song is chosen
    // now, whatever the disk thread is doing.
    if (! currentSong.has_value())
    {
        if (offeredSong.has_value())
            apply (offeredHere(), false);
        else
            apply (songs.create (songTitle.isNotEmpty() ? songTitle : untitled, songSource, {}), true);
    }

    auto& writer = recorder.writer();
    writer.folder = currentSong->folder;
    writer.tags.set ("song", currentSong->id);
    writer.tags.set ("songName", currentSong->folder.getFileName());
    writer.tags.set ("session", session);
    writer.tags.set ("source", songSource);
}

void SongFiling::use (const Song& song, bool createdForSession)
{
    // The take being written stays where it is until it is finished.
    whenSettled ([this, song, createdForSession] { apply (song, createdForSession); });
}

void SongFiling::apply (const Song& song, bool createdForSession)
{
    if (currentSong.has_value() && currentSong->folder != song.folder)
    {
        auto moves = std::make_shared<Songs::Moves>();

        onDisk ([this, moves, id = session, from = *currentSong, to = song] { *moves = songs.moveSession (id, from, to); },
                [this, moves, to = song]
                {
                    if (onTakesMoved && ! moves->empty())
                        onTakesMoved (*moves, to);
                });
    }

    currentSong = song;
    songCreatedForSession = createdForSession;
    if (songSource.isNotEmpty())
        currentSong->sources.addIfNotAlreadyThere (songSource);
    currentSong->used = (double) juce::Time::currentTimeMillis();
    songs.save (*currentSong);
    refreshList();
}

void SongFiling::name (const juce::String& name)
{
    currentQuestion = SongQuestion::none;
    const auto n = name.trim().isNotEmpty() ? name.trim() : untitled;

    whenSettled ([this, n]
    {
        if (currentSong.has_value() && songCreatedForSession)
        {
            const auto from = currentSong->folder;

            if (! songs.rename (*currentSong, n))
            {
                if (onNotice)
                    onNotice (renameNotice);
            }
            else if (onFolderRenamed && currentSong->folder != from)
                onFolderRenamed (from, currentSong->folder);

            refreshList();
            return;
        }

        apply (songs.create (n, songSource, {}), true);
    });
}

void SongFiling::addToOffered (bool yes)
{
    if (yes && offeredSong.has_value())
    {
        currentQuestion = SongQuestion::none;
        use (offeredHere(), false);
        return;
    }

    currentQuestion = SongQuestion::nameTheSong;
}

void SongFiling::moveTo (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) songList.size()))
        return;

    const auto song = songList[(size_t) index]; // use may replace the list
    use (song, false);
}

void SongFiling::refreshList()
{
    // Listing loads every folder, and loading writes an id into a folder
    // that lacks one: never while a move may be dropping that folder. The
    // last job's report lists again.
    if (diskJobs == 0)
        songList = songs.list();
}

void SongFiling::whenSettled (std::function<void()> action)
{
    if (mustWait())
        waiting.push_back (std::move (action));
    else
        action();
}

void SongFiling::settle()
{
    while (! waiting.empty() && ! mustWait())
    {
        auto action = std::move (waiting.front());
        waiting.pop_front();
        action();
    }
}

void SongFiling::onDisk (std::function<void()> job, std::function<void()> then)
{
    ++diskJobs;

    disk.addJob ([this, job = std::move (job), then = std::move (then), alive = alive]
    {
        job();

        juce::MessageManager::callAsync ([this, then, alive]
        {
            if (! *alive)
                return;

            --diskJobs;
            if (then)
                then();
            // A move may have dropped the folder the takes left.
            if (session.isNotEmpty())
                refreshList();
            settle();
        });
    });
}
} // namespace yb
