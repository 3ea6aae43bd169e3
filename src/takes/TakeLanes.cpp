/*
 * Keeps the lanes that takes are drawn into and plays one back on request. Pieces enter through
 * addPiece under provisional file names, which takeFinished swaps for the real ones, and each edit
 * ends in changed, which drops the cached snapshots it made stale. For listening, load reads the
 * files on the one-thread pool and a message-thread callback hands the result to loaded. The
 * shared counter `wanted` ties the two together: a result whose ticket is no longer current is
 * discarded.
 */
#include "takes/TakeLanes.h"

#include "takes/TakeListen.h"

#include <algorithm>

namespace yb
{
const juce::String TakeLanes::missingNotice = "Couldn't find that take's recording in Music/Yarrowby/My Takes.";

TakeLanes::TakeLanes (Engine& e, Recorder& r) : engine (e), recorder (r) {}

TakeLanes::~TakeLanes()
{
    *alive = false;
    // Raised before the wait below, so that a read in progress sees its ticket is stale and gives
    // up early. Callbacks already queued hold their own share of `alive` and find it false.
    ++*wanted;
    reader.removeAllJobs (true, 10000);
}

void TakeLanes::addPiece (const Piece& piece, int fileNumber, const juce::String& song)
{
    // The writer thread names a file only once it opens it, after the piece
    // has been drawn: the lane holds the number until the take is finished.
    const auto file = fileNumber > 0 ? standIn (fileNumber) : juce::File();

    // With 3 lanes before, a piece that opens a fourth marks lanes 2 and 3 as changed; one that
    // extends the last marks lane 2 alone.
    const auto before = lanes.size();
    addTakePiece (lanes, piece, file);

    if (lanes.size() > before)
        lanes.back().song = song;
    // The piece went into the last lane, or into a new one after it.
    changed (before > 0 ? before - 1 : 0, lanes.size());
}

void TakeLanes::takeFinished()
{
    TakeFileMoves named;
    for (const auto& [number, file] : unnamed)
        named.emplace_back (file, recorder.writer().fileNumbered (number));

    for (const auto lane : moveTakeFiles (lanes, named))
        changed (lane, lane + 1);
    unnamed.clear();
}

juce::File TakeLanes::standIn (int fileNumber)
{
    // One number must give one and the same File, so that successive pieces of a file don't look
    // like different files in the lane.
    const auto known = std::find_if (unnamed.begin(), unnamed.end(),
                                     [&] (const auto& entry) { return entry.first == fileNumber; });
    if (known != unnamed.end())
        return known->second;

    auto file = recorder.writer().folder.getChildFile (".take file " + juce::String (fileNumber) + ", not yet named");
    unnamed.emplace_back (fileNumber, file);
    return file;
}

void TakeLanes::filesMoved (const TakeFileMoves& moves, const juce::String& song)
{
    for (const auto lane : moveTakeFiles (lanes, moves))
    {
        lanes[lane].song = song;
        changed (lane, lane + 1);
    }
}

void TakeLanes::folderRenamed (const juce::File& from, const juce::File& to)
{
    moveTakeFolder (lanes, from, to);
    // The move doesn't report which lanes it touched, so every snapshot is dropped.
    changed (0, lanes.size());
}

void TakeLanes::changed (size_t from, size_t to)
{
    // New lanes get null entries here. Dropping an entry leaves snapshots already handed out
    // intact with their holders.
    shown.resize (lanes.size());
    for (auto lane = from; lane < to && lane < shown.size(); ++lane)
        shown[lane] = nullptr;
}

std::shared_ptr<const TakeLane> TakeLanes::snapshot (size_t lane)
{
    shown.resize (lanes.size());
    if (shown[lane] == nullptr)
        shown[lane] = std::make_shared<const TakeLane> (lanes[lane]);
    return shown[lane];
}

void TakeLanes::listen (int lane)
{
    // A second click on the lane playing, or being read, stops it.
    const bool wasPlaying = lane == listeningLane && (loadingLane || engine.listenPpq >= 0.0);
    // Comes after wasPlaying is worked out, since it resets what that reads. It also runs when the
    // request is then refused.
    stop();

    if (lane < 0 || wasPlaying || lane >= (int) lanes.size() || recorder.recordingOrFinishing())
        return;

    load (lane, engine.sampleRate);
}

void TakeLanes::stop()
{
    listeningLane = -1;
    loadingLane = false;
    ++*wanted;
    engine.setListen (nullptr);
}

void TakeLanes::load (int lane, double deviceRate)
{
    listeningLane = lane;
    loadingLane = true;
    const auto ticket = ++*wanted;

    // The job gets its own copy of the parts, because the lanes may change on the message thread
    // meanwhile.
    reader.addJob ([this, parts = lanes[(size_t) lane].parts, deviceRate, ticket, wanted = wanted, alive = alive]
    {
        // The callback must be copyable and a unique_ptr is not, hence the shared_ptr around it.
        auto made = std::make_shared<std::unique_ptr<Engine::Listen>> (
            listenTo (parts, deviceRate, [&] { return wanted->load() == ticket; }));

        juce::MessageManager::callAsync ([this, made, deviceRate, ticket, wanted, alive]
        {
            if (*alive && wanted->load() == ticket)
                loaded (std::move (*made), deviceRate);
        });
    });
}

void TakeLanes::loaded (std::unique_ptr<Engine::Listen> listen, double deviceRate)
{
    loadingLane = false;

    // A take started while the lane was read: it comes first.
    if (recorder.recordingOrFinishing())
    {
        listeningLane = -1;
        return;
    }

    // The device changed while the lane was read: read it again for the new one.
    if (deviceRate != engine.sampleRate)
        return load (listeningLane, engine.sampleRate);

    // An abandoned read gives null too, but its ticket is stale and it doesn't get this far.
    if (listen == nullptr)
    {
        listeningLane = -1;
        if (onNotice)
            onNotice (missingNotice);
        return;
    }

    engine.setListen (std::move (listen));
}

int TakeLanes::listening()
{
    // While a lane is still being read the engine has no position for it yet, so a negative one
    // means the end only after loading.
    if (! loadingLane && engine.listenPpq < 0.0)
        listeningLane = -1;

    return listeningLane;
}

int TakeLanes::find (const TakeLane& lane) const
{
    for (size_t i = 0; i < lanes.size(); ++i)
        if (lanes[i].song == lane.song && lanes[i].take == lane.take && lanes[i].pass == lane.pass)
            return (int) i;
    return -1;
}

std::vector<int> TakeLanes::ofSong (const juce::String& song) const
{
    std::vector<int> found;
    for (size_t i = 0; i < lanes.size(); ++i)
        if (lanes[i].song == song)
            found.push_back ((int) i);
    return found;
}
} // namespace yb
