// The cloud backup of two computers (two takes folders, one account) against
// the studio's cloud storage over real HTTP: a take backed up on one is
// downloaded on the other, bit for bit; moved on one, it moves on the other;
// deleted in the cloud, it never goes up again; offline, nothing changes;
// two takes of one name are never paired with each other's parts; names
// from the service never become paths; a full cloud stops the uploads; and a
// process killed in the middle of a transfer leaves nothing that counts.

#include <gtest/gtest.h>

#include "cloud/CloudSync.h"
#include "cloud/TakeFlac.h"
#include "support/CloudTakes.h"
#include "support/StudioAccounts.h"
#include "support/TempFolder.h"
#include "takes/SafeFiles.h"
#include "ui/ArtistModel.h"
#include "ui/ArtistTexts.h"


using yb::test::pumpUntil;
using yb::test::readWav;
using yb::test::sameAudio;
using yb::test::TakeSpec;
using yb::test::writeTake;

namespace
{
// The take files under root by their path below it.
juce::StringArray filesUnder (const juce::File& root)
{
    juce::StringArray found;

    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFiles))
        found.add (entry.getFile().getRelativePathFrom (root));

    found.sort (false);
    return found;
}

// One computer: its takes folder and its backup.
struct Computer
{
    Computer (const yb::test::Studio& studio, const juce::String& token)
    {
        cloud.useService (studio.apiUrl(), token);
    }

    juce::File song (const juce::String& name) const { return root.get().getChildFile (name); }
    yb::Ledger ledger() const { return cloud.loadLedger(); }

    yb::test::TempFolder root;
    juce::CriticalSection folders;
    yb::CloudSync cloud { root.get(), folders };
};

class CloudSyncTest : public ::testing::Test
{
public:
    void SetUp() override { ASSERT_TRUE (studio.started()); }

    juce::String token (juce::int64 quota = 10'000'000'000) const
    {
        return accounts.makeToken ("email=mira%40example.com&quota_bytes=" + juce::String (quota));
    }

    juce::var cloudState() const { return studio.get ("/studio/cloud/state?email=mira%40example.com"); }

    juce::StringArray cloudFiles() const
    {
        juce::StringArray names;
        const auto state = cloudState();

        if (auto* files = state["files"].getDynamicObject())
            for (const auto& p : files->getProperties())
                names.add (p.name.toString());

        names.sort (false);
        return names;
    }

    // The names of the upload requests the service received, in order.
    juce::StringArray uploads() const
    {
        juce::StringArray names;

        for (const auto& r : accounts.requests ("/api/cloud/upload"))
            names.add (juce::JSON::parse (r["body"].toString())["name"].toString());

        return names;
    }

    void fault (const juce::String& query) const { studio.post ("/studio/cloud/fault?" + query); }

    yb::test::Studio studio;
    yb::test::StudioAccounts accounts { studio };
};
} // namespace

TEST_F (CloudSyncTest, ATakeBackedUpOnOneComputerIsDownloadedOnTheOtherAndFollowsItsMoves)
{
    const auto account = token();
    Computer a (studio, account), b (studio, account);
    const TakeSpec take { "Demo", "take-1-bar1", "session-a" };
    const auto wavA = writeTake (a.root.get(), take);

    ASSERT_TRUE (a.cloud.pass());
    EXPECT_EQ (cloudFiles(), juce::StringArray ({ "take-1-bar1.flac", "take-1-bar1.json" }));
    EXPECT_EQ (a.cloud.localTakes.load(), 1);
    EXPECT_EQ (a.cloud.backedUp.load(), 1);
    EXPECT_EQ (a.ledger()["take-1-bar1"].uploaded, -1) << "sent from here, its cloud time not yet known";

    // The next pass learns the cloud's time and sends nothing again.
    ASSERT_TRUE (a.cloud.pass());
    EXPECT_EQ (uploads().size(), 2);
    EXPECT_GE (a.ledger()["take-1-bar1"].uploaded, 0);
    EXPECT_EQ (a.cloud.backedUp.load(), 1);

    // B asks for it: the same samples, in a song of the same id.
    ASSERT_TRUE (b.cloud.fetchOne ("take-1-bar1"));
    const auto wavB = b.song ("Demo").getChildFile ("take-1-bar1.wav");
    ASSERT_TRUE (wavB.existsAsFile());
    EXPECT_TRUE (sameAudio (readWav (wavA), readWav (wavB)));
    EXPECT_EQ (yb::Songs (b.root.get()).load (b.song ("Demo")).id, yb::Songs (a.root.get()).load (a.song ("Demo")).id);
    EXPECT_EQ (b.song ("Demo").getChildFile ("take-1-bar1.json").loadFileAsString(),
               a.song ("Demo").getChildFile ("take-1-bar1.json").loadFileAsString());
    EXPECT_TRUE (b.cloud.fetchOne ("take-1-bar1")) << "a take already here needs no transfer";
    ASSERT_TRUE (b.cloud.pass());
    EXPECT_EQ (uploads().size(), 2) << "B sends back nothing it downloaded";

    // A files the take into another song: only its sidecar goes up again.
    const yb::Songs songsA (a.root.get());
    const auto chorus = songsA.create ("Chorus", "", "");
    ASSERT_EQ (songsA.moveSession ("session-a", songsA.load (a.song ("Demo")), chorus).size(), 1u);
    ASSERT_TRUE (a.cloud.pass());
    EXPECT_EQ (uploads(), juce::StringArray ({ "take-1-bar1.flac", "take-1-bar1.json", "take-1-bar1.json" }));

    // B follows: the take moves into the new song, the empty old one goes.
    ASSERT_TRUE (b.cloud.pass());
    EXPECT_TRUE (b.song ("Chorus").getChildFile ("take-1-bar1.wav").existsAsFile());
    EXPECT_TRUE (b.song ("Chorus").getChildFile ("take-1-bar1.json").existsAsFile());
    EXPECT_FALSE (b.song ("Demo").exists());
    EXPECT_EQ (yb::Songs (b.root.get()).load (b.song ("Chorus")).id, chorus.id);

    // And neither side has anything more to do.
    ASSERT_TRUE (a.cloud.pass());
    ASSERT_TRUE (b.cloud.pass());
    EXPECT_EQ (uploads().size(), 3);
    EXPECT_TRUE (a.cloud.problems().isEmpty()) << a.cloud.problems().joinIntoString ("\n");
    EXPECT_TRUE (b.cloud.problems().isEmpty()) << b.cloud.problems().joinIntoString ("\n");
}

TEST_F (CloudSyncTest, ATakeDeletedInTheCloudIsNeverUploadedAgainAndStaysOnDisk)
{
    Computer a (studio, token());
    const auto wav = writeTake (a.root.get(), { "Demo", "take-1-bar1", "s" });
    writeTake (a.root.get(), { "Demo", "take-2-bar1", "s" });
    ASSERT_TRUE (a.cloud.pass());

    studio.post ("/studio/cloud/delete?email=mira%40example.com&name=take-1-bar1.flac");
    studio.post ("/studio/cloud/delete?email=mira%40example.com&name=take-1-bar1.json");

    for (int run = 0; run < 2; ++run)
    {
        ASSERT_TRUE (a.cloud.pass());
        EXPECT_EQ (cloudFiles(), juce::StringArray ({ "take-2-bar1.flac", "take-2-bar1.json" }));
        EXPECT_EQ (a.cloud.localTakes.load(), 1) << "not counted either";
    }

    EXPECT_EQ (uploads().size(), 4);
    EXPECT_TRUE (wav.existsAsFile());
}

TEST_F (CloudSyncTest, APassWithNothingToDoWritesNothingYetSeesASidecarChangedInPlace)
{
    Computer a (studio, token());
    const auto wav = writeTake (a.root.get(), { "Demo", "take-1-bar1", "s" });
    ASSERT_TRUE (a.cloud.pass());
    ASSERT_TRUE (a.cloud.pass());
    const auto ledgerFile = a.root / yb::CloudSync::ledgerName;
    const auto written = ledgerFile.getLastModificationTime();
    juce::Thread::sleep (20);
    ASSERT_TRUE (a.cloud.pass());
    EXPECT_EQ (ledgerFile.getLastModificationTime(), written);
    EXPECT_EQ (uploads().size(), 2);

    // Written over where it lies (not replaced by a rename), so its folder
    // looks as it did: the sidecar's own time and size still tell.
    const auto sidecar = wav.withFileExtension ("json");
    auto changed = *yb::readJsonObject (sidecar);
    changed.getDynamicObject()->setProperty ("note", "louder");
    {
        juce::FileOutputStream out (sidecar);
        out.setPosition (0);
        out.truncate();
        out.writeText (juce::JSON::toString (changed), false, false, nullptr);
    }
    ASSERT_TRUE (a.cloud.pass());
    EXPECT_EQ (uploads(), juce::StringArray ({ "take-1-bar1.flac", "take-1-bar1.json", "take-1-bar1.json" }));
}

TEST_F (CloudSyncTest, ARunWhileOfflineFailsAndLeavesTheLedgerAsItWas)
{
    Computer a (studio, token());
    writeTake (a.root.get(), { "Demo", "take-1-bar1", "s" });
    ASSERT_TRUE (a.cloud.pass());
    const auto ledgerFile = a.root / yb::CloudSync::ledgerName;
    const auto before = ledgerFile.loadFileAsString();
    writeTake (a.root.get(), { "Demo", "take-2-bar1", "s" });

    // A port that nothing listens on.
    juce::StreamingSocket probe;
    ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
    const auto deadUrl = "http://127.0.0.1:" + juce::String (probe.getBoundPort());
    probe.close();

    ASSERT_TRUE (a.cloud.start (deadUrl, "token"));
    ASSERT_TRUE (pumpUntil ([&] { return ! a.cloud.running; }, 20000));
    EXPECT_TRUE (a.cloud.failed.load());
    EXPECT_TRUE (a.cloud.accountChanged.load());
    EXPECT_EQ (ledgerFile.loadFileAsString(), before);

    yb::ArtistModel m;
    m.accountState = (int) yb::AccountState::signedIn;
    m.cloudUnreachable = a.cloud.failed;
    EXPECT_EQ (yb::cloudLine (m).text, "Couldn't reach Yarrowby Cloud. It tries again soon.");
}

TEST_F (CloudSyncTest, TwoTakesOfOneNameAreNeverPairedWithEachOthersParts)
{
    const auto account = token();
    Computer a (studio, account), b (studio, account);

    // Two songs on A hold a take-1-bar1 (the take numbers began again): the
    // first song by name is backed up, the other is reported.
    writeTake (a.root.get(), { "Alpha", "take-1-bar1", "session-1", 1, 440.0f });
    writeTake (a.root.get(), { "Beta", "take-1-bar1", "session-2", 2, 220.0f });
    ASSERT_TRUE (a.cloud.pass());
    EXPECT_EQ (a.cloud.localTakes.load(), 1);
    ASSERT_EQ (a.cloud.problems().size(), 1);
    EXPECT_TRUE (a.cloud.problems()[0].contains ("Alpha")) << a.cloud.problems()[0];
    ASSERT_TRUE (a.cloud.pass());
    EXPECT_EQ (uploads().size(), 2) << "the same one each run";

    // B made a take-1-bar1 of its own. Without a ledger entry it is compared
    // with the cloud's copy: another recording, so neither adopted nor sent.
    const auto wavB = writeTake (b.root.get(), { "Gamma", "take-1-bar1", "session-3", 1, 330.0f });
    const auto sidecarB = wavB.withFileExtension ("json").loadFileAsString();
    const auto cloudSidecar = [&] { return a.cloud.download ("take-1-bar1.json", 1 << 20).toString(); };
    const auto before = cloudSidecar();

    for (int run = 0; run < 2; ++run)
    {
        ASSERT_TRUE (b.cloud.pass());
        EXPECT_EQ (b.cloud.backedUp.load(), 0);
        ASSERT_EQ (b.cloud.problems().size(), 1);
    }

    EXPECT_EQ (uploads().size(), 2);
    EXPECT_EQ (cloudSidecar(), before);
    EXPECT_EQ (b.ledger().count ("take-1-bar1"), 0u);
    EXPECT_EQ (wavB.withFileExtension ("json").loadFileAsString(), sidecarB);

    // Edited on B, it still does not go up alone over A's audio.
    auto edited = *yb::readJsonObject (wavB.withFileExtension ("json"));
    edited.getDynamicObject()->setProperty ("songName", "Renamed");
    yb::writeJsonFile (wavB.withFileExtension ("json"), edited);
    ASSERT_TRUE (b.cloud.pass());
    EXPECT_EQ (uploads().size(), 2);
}

TEST_F (CloudSyncTest, AMoveFromTheCloudKeepsATakeWhoseNameIsTakenInTheNewSong)
{
    const auto account = token();
    Computer a (studio, account), b (studio, account);
    writeTake (a.root.get(), { "Demo", "take-1-bar1", "session-a" });
    ASSERT_TRUE (a.cloud.pass());
    ASSERT_TRUE (b.cloud.fetchOne ("take-1-bar1"));
    ASSERT_TRUE (b.cloud.pass());
    ASSERT_TRUE (b.cloud.pass());

    const yb::Songs songsA (a.root.get());
    const auto chorus = songsA.create ("Chorus", "", "");
    songsA.moveSession ("session-a", songsA.load (a.song ("Demo")), chorus);
    ASSERT_TRUE (a.cloud.pass());

    // B already has a song of that id holding a file of the take's name.
    const yb::Songs songsB (b.root.get());
    const auto chorusB = songsB.create ("Chorus", "", chorus.id);
    chorusB.folder.getChildFile ("take-1-bar1.wav").replaceWithText ("someone else's");
    const auto oldSidecar = b.song ("Demo").getChildFile ("take-1-bar1.json").loadFileAsString();
    const auto oldEntry = b.ledger()["take-1-bar1"];

    ASSERT_TRUE (b.cloud.pass());
    EXPECT_TRUE (b.song ("Demo").getChildFile ("take-1-bar1.wav").existsAsFile());
    EXPECT_EQ (b.song ("Demo").getChildFile ("take-1-bar1.json").loadFileAsString(), oldSidecar);
    EXPECT_EQ (chorusB.folder.getChildFile ("take-1-bar1.wav").loadFileAsString(), "someone else's");
    EXPECT_EQ (b.ledger()["take-1-bar1"].hash, oldEntry.hash);
    EXPECT_EQ (b.ledger()["take-1-bar1"].uploaded, oldEntry.uploaded);
    EXPECT_EQ (b.cloud.problems().size(), 1);
    EXPECT_EQ (uploads().size(), 3) << "nothing of B's went up to undo A's move";
}

TEST_F (CloudSyncTest, NamesFromTheServiceNeverBecomePathsOutsideTheTakesFolder)
{
    const auto account = token();
    Computer a (studio, account), b (studio, account);
    yb::test::TempFolder outside;
    const auto root = b.root.get();

    // A take whose sidecar names a song of a hostile name lands in a song
    // folder of a tidy name under the root.
    TakeSpec take { "Demo", "take-5-bar1", "s" };
    const auto wav = writeTake (a.root.get(), take);
    auto sidecar = *yb::readJsonObject (wav.withFileExtension ("json"));
    sidecar.getDynamicObject()->setProperty ("song", "another-id");
    sidecar.getDynamicObject()->setProperty ("songName", "../../" + outside.get().getFileName() + "/x");
    yb::writeJsonFile (wav.withFileExtension ("json"), sidecar);
    ASSERT_TRUE (a.cloud.pass());
    ASSERT_TRUE (b.cloud.fetchOne ("take-5-bar1"));

    for (const auto& name : { "../take-5-bar1", "..", ".hidden", "a/b", "back\\slash", "bell\x07take", "" })
    {
        studio.postBytes ("/studio/cloud/seed?email=mira%40example.com&name=" + juce::URL::addEscapeChars (juce::String (name) + ".flac", true),
                          juce::MemoryBlock ("x", 1));
        EXPECT_FALSE (b.cloud.fetchOne (name)) << name;
    }

    ASSERT_TRUE (b.cloud.pass());
    EXPECT_EQ (filesUnder (outside.get()).size(), 0);

    for (const auto* beside : { "take-5-bar1.wav", "take-5-bar1.json", "take-5-bar1.wav.part" })
        EXPECT_FALSE (root.getSiblingFile (beside).exists()) << beside;

    for (const auto& file : filesUnder (root))
        EXPECT_TRUE (file == ".cloud" || file.matchesWildcard ("*/.song", false)
                     || file.matchesWildcard ("*/take-5-bar1.*", false))
            << file;

    EXPECT_GE (b.cloud.problems().size(), 1);
}

TEST_F (CloudSyncTest, AFullCloudStopsTheUploadPhaseAndSaysSo)
{
    // Room for about one take (a second of 24-bit noise is some 144 kB as
    // FLAC): the first goes up, the second meets 507.
    Computer a (studio, token (200'000));
    for (int n = 1; n <= 3; ++n)
        writeTake (a.root.get(), { "Demo", "take-" + juce::String (n) + "-bar1", "s", 1, 200.0f * (float) n });

    ASSERT_TRUE (a.cloud.start (studio.apiUrl(), token (200'000)));
    ASSERT_TRUE (pumpUntil ([&] { return ! a.cloud.running; }, 20000));
    EXPECT_TRUE (a.cloud.full.load());
    EXPECT_FALSE (a.cloud.failed.load());
    EXPECT_EQ (a.cloud.backedUp.load(), 1);
    EXPECT_EQ (a.cloud.localTakes.load(), 3) << "every take is still counted";
    EXPECT_EQ (uploads(), juce::StringArray ({ "take-1-bar1.flac", "take-1-bar1.json", "take-2-bar1.flac" }))
        << "nothing after the refusal";

    yb::ArtistModel m;
    m.accountState = (int) yb::AccountState::signedIn;
    m.cloudFull = a.cloud.full;
    EXPECT_EQ (yb::cloudLine (m).text, "Full, so new takes aren't backed up. Get more room from Account.");
}

TEST_F (CloudSyncTest, StoppingCancelsATransferInsteadOfWaitingItOut)
{
    Computer a (studio, token());
    writeTake (a.root.get(), { "Demo", "take-1-bar1", "s" });
    fault ("step=put&delay_ms=30000");

    ASSERT_TRUE (a.cloud.start (studio.apiUrl(), token()));
    ASSERT_TRUE (pumpUntil ([&] { return cloudState()["transfers"].size() == 1; }, 10000));
    juce::Thread::sleep (200);

    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (a.cloud.stop (20000)) << "ended by itself, not killed";
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);
    EXPECT_FALSE (a.cloud.running.load());
    EXPECT_EQ (cloudFiles().size(), 0);
}

TEST_F (CloudSyncTest, AProcessKilledInATransferLeavesNothingThatCountsAsDone)
{
    const auto account = token();
    Computer a (studio, account), b (studio, account);
    writeTake (a.root.get(), { "Demo", "take-1-bar1", "s" });
    const auto child = [&] (const yb::test::TempFolder& root, juce::StringArray step)
    {
        auto process = std::make_unique<juce::ChildProcess>();
        step.insert (0, account);
        step.insert (0, studio.apiUrl());
        step.insert (0, root.get().getFullPathName());
        step.insert (0, YB_CLOUD_SYNC_CHILD);
        EXPECT_TRUE (process->start (step));
        return process;
    };

    // Killed while the audio is on its way up: the cloud never stored it,
    // and the ledger knows nothing of it.
    fault ("step=put&delay_ms=30000");
    auto uploading = child (a.root, { "pass" });
    ASSERT_TRUE (pumpUntil ([&] { return cloudState()["transfers"].size() == 1; }, 10000));
    juce::Thread::sleep (200);
    ASSERT_TRUE (uploading->kill());
    uploading->waitForProcessToFinish (5000);
    EXPECT_EQ (cloudFiles().size(), 0);
    EXPECT_EQ (a.ledger().count ("take-1-bar1"), 0u);

    // The next run sends it whole and clears what the killed one left.
    studio.post ("/studio/cloud/faults/clear");
    ASSERT_TRUE (a.cloud.pass());
    EXPECT_EQ (cloudFiles().size(), 2);
    EXPECT_EQ (filesUnder (a.root.get()).joinIntoString (" ").contains (".upload-"), false);

    // Killed while the audio comes down: no WAV, so the take is not here.
    fault ("step=get&name=take-1-bar1.flac&stall_after=2000&stall_s=30");
    auto fetching = child (b.root, { "fetch", "take-1-bar1" });
    ASSERT_TRUE (pumpUntil ([&] { return accounts.requests ("/api/cloud/download").size() >= 1; }, 10000));
    juce::Thread::sleep (500);
    ASSERT_TRUE (fetching->kill());
    fetching->waitForProcessToFinish (5000);
    const auto wavB = b.song ("Demo").getChildFile ("take-1-bar1.wav");
    EXPECT_FALSE (wavB.exists());
    EXPECT_TRUE (filesUnder (b.root.get()).joinIntoString (" ").contains (".download-"))
        << "the audio comes down to the disk, not into memory";

    // A half-written WAV from a kill during the conversion is no take either:
    // it is neither found nor in the way of the next download.
    studio.post ("/studio/cloud/faults/clear");
    yb::Songs (b.root.get()).create ("Demo", "", yb::Songs (a.root.get()).load (a.song ("Demo")).id);
    yb::partFileFor (wavB).replaceWithText ("RIFF half a take");
    ASSERT_TRUE (b.cloud.pass());
    EXPECT_EQ (b.cloud.localTakes.load(), 0);
    EXPECT_FALSE (filesUnder (b.root.get()).joinIntoString (" ").contains (".download-"));
    ASSERT_TRUE (b.cloud.fetchOne ("take-1-bar1"));
    EXPECT_TRUE (sameAudio (readWav (wavB), readWav (a.song ("Demo").getChildFile ("take-1-bar1.wav"))));
    EXPECT_FALSE (yb::partFileFor (wavB).exists());
}
