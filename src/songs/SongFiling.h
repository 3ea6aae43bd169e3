#pragma once
// Which song a session's takes are filed in: the question asked once per
// session (is this the song the producer's project was filed in before, or
// what is it called), the song the next take goes into, and moving or naming
// the session's song. Message thread; the moves of take files and the
// library's start-up tidy run on a disk thread of its own, one job at a time
// and in order, and report back to the message thread.

#include "songs/Songs.h"
#include "takes/Recorder.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace yb
{
// The numbers are the ones the view model carries.
enum class SongQuestion
{
    none = 0,
    isThisTheSong = 1, // "Add to X?" for the song offered
    nameTheSong = 2,
};

class SongFiling
{
public:
    using Song = Songs::Song;

    // The recorder outlives the filing; its writer is pointed at the song.
    SongFiling (const juce::File& takesFolder, Recorder& recorder);
    ~SongFiling(); // waits for a move under way: a take is never left half moved

    // Off the message thread: takes cut short by a crash get their sidecars
    // back, then loose takes are filed and every song is retagged.
    void recoverAndTidy();

    // A session starts: a new id for its takes, nothing asked yet.
    void beginSession();
    // The session ends: its new song goes when no take reached it.
    // The caller finishes a take still being written first.
    void endSession();
    const juce::String& sessionId() const { return session; }

    // The question comes this long after the session's first welcome unless
    // the producer's project message comes first.
    static constexpr juce::uint32 askDelayMs = 3000;
    void welcomed (juce::uint32 nowMs);
    bool askDue (juce::uint32 nowMs) const;

    // A song known from the cloud's takes, which this computer need not
    // have yet.
    struct CloudSong
    {
        juce::String id;
        juce::String name;
    };

    // Asks the session's one question: the song filed under that source
    // before (here, or else the one the cloud's takes of that source are
    // filed in), or a name for a new song (the producer's song name as its
    // suggestion).
    void ask (const juce::String& source, const juce::String& name, const std::optional<CloudSong>& fromCloud = {});
    // Before each take: the session's song (created when there is none yet)
    // and the take's sidecar tags.
    void fileTakes();
    // Files the session's takes in that song from now on, moving those filed
    // elsewhere. Waits for a take being written, and for moves under way.
    void use (const Song& song, bool createdForSession);
    // Names the session's song: renames it when it was made for this session,
    // else files the takes in a new song of that name.
    void name (const juce::String& name);
    // The answers: yes files in the offered song, no asks for a name.
    void addToOffered (bool yes);
    void moveTo (int index);
    void askForName() { currentQuestion = SongQuestion::nameTheSong; }

    // The recorder finished a take, or a disk job is done: what waited runs.
    void settle();

    SongQuestion question() const { return currentQuestion; }
    const std::optional<Song>& current() const { return currentSong; }
    const std::optional<Song>& offered() const { return offeredSong; }
    const std::vector<Song>& list() const { return songList; }
    const juce::String& title() const { return songTitle; }
    const juce::String& source() const { return songSource; }
    bool createdForSession() const { return songCreatedForSession; }
    // Nothing waits for a take, and the disk thread has nothing left to do.
    bool idle() const { return waiting.empty() && diskJobs == 0; }

    // Why the song could not be renamed; set through onNotice.
    static const juce::String renameNotice;
    std::function<void (const juce::String&)> onNotice;

    // Take files changed place: a session's takes moved into the song `to`
    // (told once the disk thread has moved them), or a song's folder
    // renamed. Whoever keeps take files' places follows them.
    std::function<void (const Songs::Moves& moves, const Song& to)> onTakesMoved;
    std::function<void (const juce::File& from, const juce::File& to)> onFolderRenamed;

private:
    // The offered song as it is here, created with the same id when it is
    // known only from elsewhere.
    Song offeredHere();
    bool mustWait() const { return recorder.recordingOrFinishing() || diskJobs > 0; }
    void apply (const Song& song, bool createdForSession);
    void refreshList();
    void whenSettled (std::function<void()> action);
    // `then` runs on the message thread once the job is done, before what
    // waited for it.
    void onDisk (std::function<void()> job, std::function<void()> then = {});

    Songs songs;
    Recorder& recorder;

    juce::String session;
    std::optional<Song> currentSong;
    std::optional<Song> offeredSong;
    std::vector<Song> songList;
    juce::String songSource;
    juce::String songTitle;
    bool songCreatedForSession = false;
    bool asked = false;
    SongQuestion currentQuestion = SongQuestion::none;
    juce::uint32 askDeadline = 0; // millisecond counter; 0 while not due
    std::deque<std::function<void()>> waiting; // actions waiting for a take or a move

    int diskJobs = 0; // message thread
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    juce::ThreadPool disk { 1 };
};
} // namespace yb
