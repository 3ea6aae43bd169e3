// The takes in the cloud, as the takes sheet shows them: the records read
// from the backup's listing, a take played from the cloud (or from its file
// when it is on disk) through the engine's listen-back, and deletes.

#include "session/MainComponent.h"

#include "base/Config.h"
#include "base/Json.h"
#include "platform/HttpCall.h"
#include "takes/TakeListen.h"

namespace
{
constexpr int jsonTimeoutMs = 15000;
constexpr int storageTimeoutMs = 60000;
constexpr auto playFailed = "Couldn't play that take. Check your internet and try again.";
constexpr auto deleteFailed = "Couldn't delete that take. Check your internet and try again.";

juce::String nameParameter (const juce::String& name)
{
    return juce::URL::addEscapeChars (name, true, true);
}

// What a stored take can hold as FLAC: never more than its samples as
// 32-bit stereo, plus room for the headers. A listing that does not say
// leaves the call's own cap.
juce::int64 storageCap (juce::int64 lengthSamples)
{
    return lengthSamples > 0 ? lengthSamples * 8 + (1 << 20) : yb::defaultHttpBodyBytes;
}

// Where a take played from the cloud waits between its download and its
// decoding: a hidden folder, which the song library and the backup pass over.
juce::File playingFolder (const juce::File& takesFolder)
{
    return takesFolder.getChildFile (".playing");
}

// A download is over within its 60 s deadline, so a file this old is one a
// killed run left behind.
void clearLeftovers (const juce::File& folder)
{
    const auto before = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
        if (file.getLastModificationTime() < before)
            file.deleteFile();
}

// The take's FLAC, fetched into `flac` through the download address the
// service hands out; false, with the file gone, when either step fails or is
// cancelled.
bool fetchCloudTake (const juce::String& apiBase, const juce::String& token, const juce::String& stem,
                     juce::int64 cap, const std::atomic<bool>& cancelled, const juce::File& flac)
{
    int status = 0;
    yb::HttpLimits json;
    json.maxBodyBytes = yb::httpJsonBodyBytes;
    json.cancelled = &cancelled;
    const auto answer = yb::httpCall ("GET", apiBase + "/api/cloud/download?name=" + nameParameter (stem + ".flac"), {},
                                      "Authorization: Bearer " + token, status, jsonTimeoutMs, json);
    if (status != 200)
        return false;

    const auto parsed = yb::parseJson (yb::decodeUtf8 (answer));
    const auto url = parsed.has_value() ? parsed->getProperty ("url", {}) : juce::var();
    if (! url.isString())
        return false;

    yb::HttpLimits storage;
    storage.maxBodyBytes = cap;
    storage.cancelled = &cancelled;
    return yb::httpDownload (url.toString(), {}, flac, storageTimeoutMs, storage);
}

// The take from the cloud as the engine plays it, decoded from a temporary
// file that is gone again when this returns, whatever happened.
std::unique_ptr<Engine::Listen> listenToCloudTake (const juce::String& apiBase, const juce::String& token,
                                                   const juce::String& stem, juce::int64 cap,
                                                   const std::atomic<bool>& cancelled, const juce::File& takesFolder,
                                                   double deviceRate)
{
    const auto folder = playingFolder (takesFolder);
    if (! folder.createDirectory().wasOk())
        return {};

    clearLeftovers (folder);
    const juce::TemporaryFile flac (folder.getChildFile ("take.flac"), juce::TemporaryFile::useHiddenFile);
    if (! fetchCloudTake (apiBase, token, stem, cap, cancelled, flac.getFile()) || cancelled.load())
        return {};

    return yb::decodeTake (flac.getFile().createInputStream(), deviceRate);
}

// Deletes one cloud object; true when it is gone (a 404 says it already was).
bool deleteCloudObject (const juce::String& apiBase, const juce::String& token, const juce::String& name,
                        const std::atomic<bool>& quitting)
{
    int status = 0;
    yb::HttpLimits limits;
    limits.maxBodyBytes = yb::httpJsonBodyBytes;
    limits.cancelled = &quitting;
    yb::httpCall ("DELETE", apiBase + "/api/cloud/files?name=" + nameParameter (name), {},
                  "Authorization: Bearer " + token, status, jsonTimeoutMs, limits);
    return status == 200 || status == 404;
}
} // namespace

void MainComponent::installCloudTakeCallbacks()
{
    view.onPlayCloudTake = [this] (const juce::String& stem) { playCloudTake (stem); };
    view.onDeleteCloudTake = [this] (const juce::String& stem) { deleteCloudTake (stem); };
}

void MainComponent::readCloudList()
{
    auto list = yb::readCloudTakes (cloud.takes(), cloudTakes.deleted);
    for (auto& take : list)
        take.downloaded = localTakeIndex.count (take.stem) > 0;
    cloudTakes.list = std::make_shared<const std::vector<yb::CloudTake>> (std::move (list));
}

const yb::CloudTake* MainComponent::cloudTake (const juce::String& stem) const
{
    if (cloudTakes.list != nullptr)
        for (const auto& take : *cloudTakes.list)
            if (take.stem == stem)
                return &take;
    return nullptr;
}

void MainComponent::playCloudTake (const juce::String& stem)
{
    // A second click on the take playing stops it; one on the take being
    // fetched cancels the fetch.
    const bool wasPlaying = stem == cloudTakes.playing;
    const bool wasLoading = stem == cloudTakes.loading;
    stopCloudTake();
    cloudMessage = {};

    const auto* take = cloudTake (stem);
    if (wasPlaying || wasLoading || take == nullptr || takes.recordingOrFinishing())
        return;

    cloudTakes.loading = stem;
    cloudTakes.cancelLoad = std::make_shared<std::atomic<bool>> (false);
    const auto found = localTakeIndex.find (stem);
    const auto file = found != localTakeIndex.end() ? found->second : juce::File();

    pool->addJob ([this, stem, file, cap = storageCap (take->lengthSamples), apiBase = places.apiUrl,
                   token = account.token(), takesFolder = places.takesFolder, deviceRate = engine.sampleRate.load(),
                   cancel = cloudTakes.cancelLoad, quitting = quitting, alive = alive]
    {
        std::unique_ptr<Engine::Listen> listen;
        if (file.existsAsFile())
            listen = yb::decodeTake (file.createInputStream(), deviceRate);
        else if (! cancel->load() && ! quitting->load())
            listen = listenToCloudTake (apiBase, token, stem, cap, *cancel, takesFolder, deviceRate);

        // A cancelled load can end after a new load of the same take has
        // begun: its result is not the new one's.
        auto result = std::make_shared<std::unique_ptr<Engine::Listen>> (std::move (listen));
        juce::MessageManager::callAsync ([this, stem, result, cancel, alive]
        {
            if (*alive && ! cancel->load())
                cloudTakeLoaded (stem, std::move (*result));
        });
    });
}

void MainComponent::cloudTakeLoaded (const juce::String& stem, std::unique_ptr<Engine::Listen> listen)
{
    if (stem != cloudTakes.loading)
        return;

    cloudTakes.loading = {};
    cloudTakes.cancelLoad = nullptr;

    // A take started while this one was fetched comes first.
    if (takes.recordingOrFinishing())
        return;

    if (listen == nullptr)
    {
        cloudMessage = playFailed;
        return;
    }

    lanes.stop();
    engine.setListen (std::move (listen));
    cloudTakes.playing = stem;
}

void MainComponent::stopCloudTake()
{
    if (cloudTakes.cancelLoad != nullptr)
        cloudTakes.cancelLoad->store (true);
    cloudTakes.cancelLoad = nullptr;
    cloudTakes.loading = {};

    if (cloudTakes.playing.isNotEmpty())
    {
        cloudTakes.playing = {};
        engine.setListen (nullptr);
    }
}

void MainComponent::deleteCloudTake (const juce::String& stem)
{
    if (stem == cloudTakes.playing || stem == cloudTakes.loading)
        stopCloudTake();

    cloudMessage = {};
    if (cloudTakes.deleting.contains (stem))
        return;
    cloudTakes.deleting.add (stem);

    pool->addJob ([this, stem, apiBase = places.apiUrl, token = account.token(), quitting = quitting, alive = alive]
    {
        // The audio first: a take whose sidecar is left behind still lists,
        // and deleting it again finishes the job.
        const bool gone = deleteCloudObject (apiBase, token, stem + ".flac", *quitting)
                       && deleteCloudObject (apiBase, token, stem + ".json", *quitting);

        juce::MessageManager::callAsync ([this, stem, gone, alive]
        {
            if (*alive)
                cloudTakeDeleted (stem, gone);
        });
    });
}

void MainComponent::cloudTakeDeleted (const juce::String& stem, bool gone)
{
    cloudTakes.deleting.removeString (stem);

    if (! gone)
    {
        cloudMessage = deleteFailed;
        return;
    }

    cloudTakes.deleted.insert (stem);
    readCloudList();
    account.refresh();
}

void MainComponent::fillCloudTakes (yb::ArtistModel& m)
{
    const int generation = cloud.generation;
    if (generation != cloudTakes.generation || localTakeRound != cloudTakes.localRound)
    {
        cloudTakes.generation = generation;
        cloudTakes.localRound = localTakeRound;
        readCloudList();
    }

    if (engine.listenPpq < 0.0 && cloudTakes.loading.isEmpty())
        cloudTakes.playing = {};

    const bool unreachable = ! cloud.running && (cloud.failed || account.status().unreachable);
    m.cloudListState = generation > 0 ? 2 : unreachable ? 1 : 0;
    m.cloudTakes = cloudTakes.list;
    m.cloudPlaying = cloudTakes.playing;
    m.cloudLoading = cloudTakes.loading;
    m.cloudPlayPos = m.cloudPlaying.isNotEmpty() && engine.listenPpq > 0.0 ? engine.listenPpq.load() : 0.0;
    m.cloudDeleting = cloudTakes.deleting;
    m.downloadsWanted = cloud.wanted();
}
