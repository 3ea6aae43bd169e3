#pragma once
// The run's take lanes, and listening back to one of them. Lanes are kept
// from the first take to the end of the run, across songs and sessions;
// each remembers the song its take is filed in, so that the song view can
// show the current song's. Message thread; a lane's files are read and
// converted on a thread of its own, which reports back to the message
// thread.

#include "audio/Engine.h"
#include "takes/Recorder.h"
#include "takes/TakeLane.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace yb
{
class TakeLanes
{
public:
    // The engine plays what is listened to; the recorder's take writer names
    // the files. Both outlive the lanes.
    TakeLanes (Engine& engine, Recorder& recorder);
    ~TakeLanes(); // waits for a lane being read, which stops at once

    // A piece the recorder cut, with the number of the take file it went
    // into (TakeWriter::lastFileNumber), for a take filed in `song`.
    void addPiece (const Piece& piece, int fileNumber, const juce::String& song);
    // The recorder finished the take: its files have their names now, and
    // the lanes hold them instead of the numbers. Files that could not be
    // written are left out.
    void takeFinished();

    // A session's take files moved into the song `song` (its id): the lanes
    // holding them follow, into that song.
    void filesMoved (const TakeFileMoves& moves, const juce::String& song);
    // A song's folder was renamed: the lanes find its files under the new name.
    void folderRenamed (const juce::File& from, const juce::File& to);

    // Plays the lane back in time with its beat, or stops it when it is the
    // one playing (or being read). Refused while a take records or is being
    // finished. The lane is read off the message thread; when none of its
    // files can be read, onNotice tells why nothing plays.
    void listen (int lane);
    // Nothing is listened to any more, and a lane being read is dropped.
    void stop();

    // The lane listened to or being read; -1 when none, which it becomes
    // once the engine has played a lane to its end.
    int listening();
    bool loading() const { return loadingLane; }

    // The lanes of the song with that id, oldest first.
    std::vector<int> ofSong (const juce::String& song) const;
    // The lane of that song, take and pass; -1 when there is none.
    int find (const TakeLane& lane) const;
    const std::vector<TakeLane>& all() const { return lanes; }
    // The lane as it stands now, as a value of its own that later pieces do
    // not change: the views may keep it while the lane goes on. The same
    // one until the lane changes. The lane must exist.
    std::shared_ptr<const TakeLane> snapshot (size_t lane);

    static const juce::String missingNotice;
    std::function<void (const juce::String&)> onNotice;

private:
    void load (int lane, double deviceRate);
    void loaded (std::unique_ptr<Engine::Listen> listen, double deviceRate);
    // What a lane holds for a file the writer thread has not named yet: a
    // hidden name in the takes' folder that no file is ever given.
    juce::File standIn (int fileNumber);
    // Lanes [from, to) changed: their snapshots are taken afresh.
    void changed (size_t from, size_t to);

    Engine& engine;
    Recorder& recorder;

    std::vector<TakeLane> lanes;
    std::vector<std::shared_ptr<const TakeLane>> shown; // by lane; null until asked for, or since it changed
    std::vector<std::pair<int, juce::File>> unnamed; // the take's file numbers and their stand-ins
    int listeningLane = -1;
    bool loadingLane = false;

    // Bumped by every listen and stop, read by the reading thread, which
    // gives up on a lane no longer wanted.
    const std::shared_ptr<std::atomic<int>> wanted = std::make_shared<std::atomic<int>> (0);
    const std::shared_ptr<bool> alive = std::make_shared<bool> (true); // message thread
    juce::ThreadPool reader { 1 };
};
} // namespace yb
