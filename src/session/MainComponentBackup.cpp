// Cloud backup of the takes: when a run starts (and when it may not), the
// takes the artist asked to download, and what each tick reads back from
// the backup thread for the model and the account.

#include "session/MainComponent.h"

namespace
{
constexpr int ticksPerBackup = 12000; // 10 minutes
constexpr auto downloadsFailed = "Some takes didn't download. Check your internet and try again.";
} // namespace

void MainComponent::installBackupCallbacks()
{
    account.onChange = [this]
    {
        const bool ready = cloudReady();

        if (ready != backup.wasReady)
        {
            backup.wasReady = ready;
            backUp();
        }
    };

    view.onTakesShown = [this] (bool shown)
    {
        stopCloudTake();
        cloudMessage = {};

        if (shown)
        {
            findLocalTakes();
            backUp();
        }
    };

    view.onDownloadCloudTakes = [this] (const juce::StringArray& stems) { downloadCloudTakes (stems); };
}

bool MainComponent::cloudReady() const
{
    return account.token().isNotEmpty() && account.status().signedIn;
}

void MainComponent::backUp()
{
    // The takes folder is the session's while one is on: a run waits for
    // the session, and for a take being recorded or finished, to end.
    const bool busy = live.live() || storedBeat != nullptr || engine.recording || takes.finishing();

    if (! cloudReady() || busy || cloud.running)
        return;

    cloud.start (places.apiUrl, account.token());
}

void MainComponent::downloadCloudTakes (const juce::StringArray& stems)
{
    cloudMessage = {};
    cloud.want (stems);
    cloud.downloadFailed = false;
    backUp();
}

void MainComponent::stopBackup()
{
    cloud.askToExit();
}

void MainComponent::watchBackup()
{
    if (tickCount % ticksPerBackup == 0)
        backUp();

    const auto wanted = cloud.wanted().size();

    if (wanted > 0 && ! cloud.running)
        backUp();

    if (wanted < backup.wantedBefore)
        findLocalTakes();

    if (wanted == 0 && backup.wantedBefore > 0 && cloud.downloadFailed.exchange (false))
        cloudMessage = downloadsFailed;

    backup.wantedBefore = wanted;

    // The end of a run: a take kept apart (a name twice here, another
    // recording of that name in the cloud, a move that could not be made)
    // is told in the takes sheet unless something else is being said.
    if (cloud.accountChanged.exchange (false))
    {
        account.refresh();

        if (const auto problems = cloud.problems(); ! problems.isEmpty() && cloudMessage.isEmpty())
            cloudMessage = problems[0];
    }
}

void MainComponent::fillBackup (yb::ArtistModel& m) const
{
    m.backingUp = cloud.running;
    m.cloudFull = cloud.full;
    m.cloudUnreachable = cloud.failed;
    m.cloudTotal = cloud.localTakes;
    m.cloudBackedUp = cloud.backedUp;
    m.cloudMessage = cloudMessage;
}
