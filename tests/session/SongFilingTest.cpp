// Takes filed by song through the real controller: the producer's project
// names the song or finds it again, the artist moves or names a session's
// song, and an empty new song goes away with the session. The song sheet's
// answers, typed and clicked on the controller's own view, end in folders.

#include "session/RecordingRig.h"
#include "support/StudioAccounts.h"
#include "songs/Songs.h"
#include "ui/SongSheet.h"
#include "takes/SafeFiles.h"

using yb::test::pumpFor;
using yb::test::pumpUntil;

namespace
{
class SongFilingTest : public ::testing::Test, public yb::test::RecordingRig
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (studio.started());
        controller = makeController();
        ASSERT_TRUE (join (*controller));
        // Twenty seconds of beat: every take of a test plays on where the
        // last one stopped, all in the first bar's files.
        pushBeat (controller->engine, 0, 20 * 48000);
    }

    // A new session in the same room: a fresh session id and a new welcome.
    void rejoin()
    {
        const auto before = controller->filing().sessionId();
        controller->connect (studio.code());
        ASSERT_TRUE (pumpUntil ([&] { return controller->filing().sessionId() != before && controller->producerIsHere(); }, 10000));

        // Joining flushed what was left of the beat: it plays on from where it was.
        const auto played = (juce::int64) std::llround (controller->engine.playheadPpq.load() * samplesPerBeat);
        pushBeat (controller->engine, played, 20 * 48000);
    }

    void sendProject (const juce::String& id, const juce::String& song)
    {
        studio.post ("/studio/producer/send?msg=rssg&id=" + id + "&song=" + juce::URL::addEscapeChars (song, true));
        ASSERT_TRUE (pumpUntil ([&] { return (int) controller->filing().question() != 0; }, 5000));
    }

    // One take of a beat long; returns its WAV as it was written.
    juce::File recordTake()
    {
        controller->toggleRecording();
        record (*controller, 24000);
        controller->toggleRecording();
        EXPECT_TRUE (pumpUntil ([&] { return ! controller->recorder().finishing(); }, 2000));
        const auto wav = takeWriterFolder().getChildFile ("take-" + juce::String (controller->recorder().takeNumber()) + "-bar1.wav");
        EXPECT_TRUE (wav.existsAsFile()) << wav.getFullPathName();
        return wav;
    }

    // Moves and the dropping of an empty song run on the filing's disk thread.
    void settle()
    {
        ASSERT_TRUE (pumpUntil ([&] { return controller->filing().idle(); }, 5000));
    }

    juce::File takeWriterFolder() const { return controller->recorder().writer().folder; }

    // From the next welcome on, every session is one of this project.
    void produceProject (const juce::String& id, const juce::String& song)
    {
        juce::DynamicObject::Ptr project = new juce::DynamicObject();
        project->setProperty ("id", id);
        project->setProperty ("song", song);
        juce::DynamicObject::Ptr config = new juce::DynamicObject();
        config->setProperty ("project", juce::var (project.get()));
        ASSERT_TRUE (studio.post ("/studio/producer/config", juce::JSON::toString (juce::var (config.get()), true))
                         .hasProperty ("project"));
    }

    yb::SongSheet& sheet() { return controller->view.songSheet; }

    // The sheet as the controller's models show it, once they have.
    void waitForSheet (int mode)
    {
        ASSERT_TRUE (pumpUntil ([&] { return sheet().currentMode() == mode; }, 5000)) << "mode " << mode;
    }

    static void press (juce::Component& target, int keyCode) { target.keyPressed (juce::KeyPress (keyCode)); }

    // Types over the suggestion, as a person does with the text selected.
    void typeName (const juce::String& name)
    {
        sheet().songNameField.selectAll();
        sheet().songNameField.insertTextAtCaret (name);
    }

    int songIndex (const juce::String& folderName) const
    {
        for (size_t i = 0; i < controller->filing().list().size(); ++i)
            if (controller->filing().list()[i].folder.getFileName() == folderName)
                return (int) i;
        return -1;
    }

    static juce::var sidecarOf (const juce::File& wav)
    {
        return yb::readJsonObject (wav.withFileExtension ("json")).value_or (juce::var());
    }

    std::unique_ptr<MainComponent> controller;
};
} // namespace

TEST_F (SongFilingTest, ProducersProjectNamesANewSongAndIsOfferedItNextTime)
{
    sendProject ("abc123", "Night Drive");
    EXPECT_EQ ((int) controller->filing().question(), 2) << "a project never seen asks for a name";
    EXPECT_EQ (controller->filing().title(), "Night Drive");
    EXPECT_FALSE (controller->filing().offered().has_value());

    const auto wav = recordTake();
    EXPECT_EQ (wav.getParentDirectory(), takesFolder().getChildFile ("Night Drive"));
    EXPECT_EQ (sidecarOf (wav)["source"].toString(), "p:abc123");
    EXPECT_TRUE (yb::Songs (takesFolder()).forSource ("p:abc123").has_value()) << "the song knows its project";

    // The next session of the same project is offered the song and takes it.
    rejoin();
    EXPECT_FALSE (controller->filing().current().has_value());
    sendProject ("abc123", "Night Drive");
    EXPECT_EQ ((int) controller->filing().question(), 1);
    ASSERT_TRUE (controller->filing().offered().has_value());
    EXPECT_EQ (controller->filing().offered()->folder.getFileName(), "Night Drive");

    controller->addToSong (true);
    EXPECT_EQ ((int) controller->filing().question(), 0);
    ASSERT_TRUE (controller->filing().current().has_value());
    EXPECT_EQ (controller->filing().current()->folder, wav.getParentDirectory());
    EXPECT_EQ (recordTake().getParentDirectory(), wav.getParentDirectory());
}

TEST_F (SongFilingTest, ASongKnownOnlyFromTheCloudIsOfferedAndKeepsItsId)
{
    // Another computer of the account filed this project's takes in
    // "Morning Song"; this one has never seen it. The first listed take of
    // another project and one filed before songs existed do not count.
    const juce::String email = "filing%40example.com";
    const auto seed = [&] (const juce::String& stem, const juce::String& source, const juce::String& song)
    {
        juce::DynamicObject::Ptr sidecar = new juce::DynamicObject();
        sidecar->setProperty ("source", source);
        sidecar->setProperty ("song", song);
        sidecar->setProperty ("songName", song.isEmpty() ? "" : song == "other-id" ? "Other" : "Morning Song");
        sidecar->setProperty ("sampleRate", 48000);
        sidecar->setProperty ("lengthSamples", 48000);
        studio.post ("/studio/cloud/seed?email=" + email + "&name=" + stem + ".json",
                     juce::JSON::toString (juce::var (sidecar.get())));
    };
    seed ("take-1-bar1", "p:elsewhere", "other-id");
    seed ("take-2-bar1", "p:abc777", "");
    seed ("take-3-bar1", "p:abc777", "cloud-song-id");

    // Signed in, and not back in the last session at start: the backup's
    // listing comes only between sessions.
    controller.reset();
    {
        yb::SettingsFile prepared (settingsFile());
        prepared.setValue (yb::settingsKeys::sessionCode, juce::String());
        prepared.setValue (yb::settingsKeys::accountToken, yb::test::StudioAccounts (studio).makeToken ("email=" + email + "&used_bytes=0&quota_bytes=10000000000"));
    }
    controller = makeController();
    ASSERT_TRUE (pumpUntil ([&] {
        const auto& listed = controller->view.shownModel().cloudTakes;
        return listed != nullptr && listed->size() == 3;
    }, 20000));
    ASSERT_TRUE (join (*controller));
    pushBeat (controller->engine, 0, 20 * 48000);

    sendProject ("abc777", "Night Drive");
    EXPECT_EQ ((int) controller->filing().question(), 1);
    ASSERT_TRUE (controller->filing().offered().has_value());
    EXPECT_EQ (controller->filing().offered()->id, "cloud-song-id");
    EXPECT_EQ (controller->filing().offered()->folder, takesFolder().getChildFile ("Morning Song"));

    controller->addToSong (true);
    const auto wav = recordTake();
    EXPECT_EQ (wav.getParentDirectory(), takesFolder().getChildFile ("Morning Song"));
    EXPECT_EQ (sidecarOf (wav)["song"].toString(), "cloud-song-id");
    EXPECT_EQ (yb::Songs (takesFolder()).find ("cloud-song-id")->folder, wav.getParentDirectory());
}

TEST_F (SongFilingTest, UntitledProjectAndNoProjectAskForAName)
{
    sendProject ("abc124", " untitled ");
    EXPECT_EQ ((int) controller->filing().question(), 2);
    EXPECT_EQ (controller->filing().title(), "") << "no name is proposed for an untitled project";

    // Without a project message the question comes 3 s after the welcome.
    rejoin();
    EXPECT_EQ ((int) controller->filing().question(), 0);
    ASSERT_TRUE (pumpUntil ([&] { return (int) controller->filing().question() == 2; }, 5000));
    EXPECT_EQ (controller->filing().source(), "");
}

TEST_F (SongFilingTest, MovingToAnotherSongMovesOnlyThisSessionsTakes)
{
    // An older take of another session already in the song "Demo".
    const yb::Songs library (takesFolder());
    const auto demo = library.create ("Demo", "", "");
    const auto older = demo.folder.getChildFile ("take-1-bar1.wav");
    ASSERT_TRUE (older.replaceWithText ("audio"));
    juce::DynamicObject::Ptr sidecar = new juce::DynamicObject();
    sidecar->setProperty ("take", 1);
    sidecar->setProperty ("session", "an-older-session");
    ASSERT_TRUE (yb::writeJsonFile (older.withFileExtension ("json"), juce::var (sidecar.get())));

    const auto wav = recordTake(); // take 1 too, in the session's new "Untitled"
    const auto untitledFolder = wav.getParentDirectory();
    EXPECT_EQ (untitledFolder.getFileName(), "Untitled");
    const auto second = recordTake();

    // The first take's name is taken in Demo: it stays; the second moves.
    ASSERT_GE (songIndex ("Demo"), 0);
    controller->moveToSong (songIndex ("Demo"));
    settle();
    EXPECT_EQ (controller->filing().current()->folder, demo.folder);
    EXPECT_TRUE (wav.existsAsFile()) << "a take whose name exists in the target stays";
    const auto moved = demo.folder.getChildFile (second.getFileName());
    EXPECT_TRUE (moved.existsAsFile());
    EXPECT_FALSE (second.existsAsFile());
    EXPECT_EQ (sidecarOf (moved)["song"].toString(), demo.id);
    EXPECT_EQ (sidecarOf (moved)["songName"].toString(), "Demo");
    EXPECT_EQ (sidecarOf (older)["session"].toString(), "an-older-session") << "the other session's take is untouched";
    EXPECT_EQ (older.loadFileAsString(), "audio");

    // An out-of-range answer changes nothing.
    controller->moveToSong (99);
    EXPECT_EQ (controller->filing().current()->folder, demo.folder);
}

TEST_F (SongFilingTest, ChoosingASongWhileRecordingTakesEffectWhenTheTakeIsFinished)
{
    yb::Songs (takesFolder()).create ("Demo", "", "");
    const auto first = recordTake();
    ASSERT_GE (songIndex ("Demo"), 0);

    controller->toggleRecording();
    record (*controller, 24000);
    controller->moveToSong (songIndex ("Demo"));
    controller->nameSong ("Later"); // waits behind the move, then files the session anew
    EXPECT_EQ (controller->filing().current()->folder, first.getParentDirectory()) << "not while recording";
    EXPECT_EQ ((int) controller->filing().question(), 0);

    controller->toggleRecording();
    ASSERT_TRUE (pumpUntil ([&] { return ! controller->recorder().finishing(); }, 2000));
    settle();
    EXPECT_EQ (controller->filing().current()->folder.getFileName(), "Later");
    EXPECT_EQ (controller->filing().current()->folder.getChildFile ("take-2-bar1.wav").existsAsFile(), true);
    EXPECT_FALSE (takesFolder().getChildFile ("Demo/take-2-bar1.wav").exists()) << "both answers ran, in order";
}

TEST_F (SongFilingTest, NamingTheSessionsNewSongRenamesItsFolderAndItsTakes)
{
    const auto wav = recordTake();
    EXPECT_TRUE (controller->filing().createdForSession());

    controller->nameSong ("  Night Drive  ");
    ASSERT_TRUE (controller->filing().current().has_value());
    const auto folder = controller->filing().current()->folder;
    EXPECT_EQ (folder, takesFolder().getChildFile ("Night Drive"));
    EXPECT_FALSE (wav.getParentDirectory().exists());
    EXPECT_EQ (sidecarOf (folder.getChildFile (wav.getFileName()))["songName"].toString(), "Night Drive");
    EXPECT_EQ (controller->takeNotice, "");

    // Names from outside stay names: never a way out of the takes folder.
    for (const auto* hostile : { "../../escape", "a/b", ".hidden" })
    {
        SCOPED_TRACE (hostile);
        controller->nameSong (hostile);
        EXPECT_EQ (controller->filing().current()->folder.getParentDirectory(), takesFolder());
        EXPECT_FALSE (controller->filing().current()->folder.getFileName().startsWith ("."));
    }
}

TEST_F (SongFilingTest, NamingAnOfferedSongFilesTheSessionInANewOne)
{
    sendProject ("abc125", "Night Drive");
    recordTake();
    rejoin();
    sendProject ("abc125", "Night Drive");
    controller->addToSong (true);
    const auto wav = recordTake();

    controller->nameSong ("B-side");
    settle();
    EXPECT_EQ (controller->filing().current()->folder.getFileName(), "B-side");
    EXPECT_TRUE (controller->filing().createdForSession());
    EXPECT_TRUE (controller->filing().current()->folder.getChildFile (wav.getFileName()).existsAsFile());
    EXPECT_TRUE (takesFolder().getChildFile ("Night Drive/take-1-bar1.wav").existsAsFile()) << "the earlier session stays";
}

TEST_F (SongFilingTest, EndingTheSessionDropsAnEmptyNewSongOnly)
{
    sendProject ("abc126", "Nothing yet");
    controller->nameSong ("Nothing yet");
    const auto empty = controller->filing().current()->folder;
    ASSERT_TRUE (empty.isDirectory());

    controller->leave();
    settle();
    EXPECT_FALSE (empty.exists());
    EXPECT_FALSE (controller->filing().current().has_value());
    EXPECT_EQ (controller->filing().sessionId(), "");
    EXPECT_EQ ((int) controller->filing().question(), 0);

    // A new song that holds a take stays.
    rejoin();
    sendProject ("abc127", "Something");
    const auto wav = recordTake();
    controller->leave();
    settle();
    EXPECT_TRUE (wav.existsAsFile());
}

TEST_F (SongFilingTest, StartingUpFilesLooseTakesAndReportsBackWhenDone)
{
    ASSERT_TRUE (takesFolder().createDirectory());
    const auto loose = takesFolder().getChildFile ("take-7-bar1.wav");
    ASSERT_TRUE (loose.replaceWithText ("audio"));
    juce::DynamicObject::Ptr sidecar = new juce::DynamicObject();
    sidecar->setProperty ("take", 7);
    ASSERT_TRUE (yb::writeJsonFile (loose.withFileExtension ("json"), juce::var (sidecar.get())));

    // Another start of the program over the same takes folder.
    auto later = makeController();
    ASSERT_TRUE (pumpUntil ([&] { return later->filing().idle(); }, 5000));

    const auto filed = takesFolder().getChildFile ("Older takes").getChildFile (loose.getFileName());
    EXPECT_TRUE (filed.existsAsFile());
    EXPECT_FALSE (loose.existsAsFile());
    EXPECT_EQ (sidecarOf (filed)["songName"].toString(), "Older takes");
}

TEST_F (SongFilingTest, TheSheetNamesTheSongAndTheProjectsNextSessionAddsToIt)
{
    produceProject ("abc130", "Night Drive");
    rejoin();
    waitForSheet (yb::SongSheet::naming);
    EXPECT_EQ (sheet().songNameField.getText(), "Night Drive") << "the project's name is suggested";

    // Return, and Escape before the card has gone: the name typed holds.
    typeName ("Late Train");
    press (sheet().songNameField, juce::KeyPress::returnKey);
    press (sheet().songNameField, juce::KeyPress::escapeKey);
    waitForSheet (yb::SongSheet::hidden);
    settle();
    const auto first = recordTake();
    EXPECT_EQ (first.getParentDirectory().getFullPathName(), takesFolder().getFullPathName() + "/Late Train");
    EXPECT_FALSE (takesFolder().getChildFile ("Untitled").exists());
    EXPECT_FALSE (takesFolder().getChildFile ("Night Drive").exists());

    // The project's next session is offered the song, and Yes files in it.
    rejoin();
    waitForSheet (yb::SongSheet::offering);
    EXPECT_EQ (sheet().primaryButton.getButtonText(), "Yes, add to it");
    ASSERT_TRUE (controller->filing().offered().has_value());
    EXPECT_EQ (controller->filing().offered()->folder.getFileName(), "Late Train");
    sheet().primaryButton.triggerClick();
    waitForSheet (yb::SongSheet::hidden);
    settle();
    const auto second = recordTake();
    EXPECT_EQ (second.getParentDirectory().getFullPathName(), first.getParentDirectory().getFullPathName());
    EXPECT_NE (sidecarOf (second)["session"].toString(), sidecarOf (first)["session"].toString());
    EXPECT_EQ (sidecarOf (second)["song"].toString(), sidecarOf (first)["song"].toString());
}

TEST_F (SongFilingTest, DecliningTheOfferedSongAsksForANameAndReturnThenAnswersThat)
{
    produceProject ("abc131", "Night Drive");
    rejoin();
    waitForSheet (yb::SongSheet::naming);
    press (sheet().songNameField, juce::KeyPress::returnKey);
    waitForSheet (yb::SongSheet::hidden);
    const auto earlier = recordTake();
    ASSERT_EQ (earlier.getParentDirectory().getFileName(), "Night Drive");

    // "New song", and Return before the name card shows: Return does not
    // add to the song just declined.
    rejoin();
    waitForSheet (yb::SongSheet::offering);
    sheet().secondaryButton.triggerClick();
    press (sheet(), juce::KeyPress::returnKey);
    waitForSheet (yb::SongSheet::naming);
    EXPECT_FALSE (controller->filing().current().has_value());

    typeName ("B-side");
    press (sheet().songNameField, juce::KeyPress::returnKey);
    waitForSheet (yb::SongSheet::hidden);
    settle();
    const auto wav = recordTake();
    EXPECT_EQ (wav.getParentDirectory().getFullPathName(), takesFolder().getFullPathName() + "/B-side");
    EXPECT_EQ (earlier.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 1)
        << "the declined song gets nothing";
}

TEST_F (SongFilingTest, SkippingTheNameFilesTheSessionInUntitled)
{
    // Two projects, each new: each session is asked for a name.
    const std::pair<const char*, const char*> skips[] { { "abc132", "Skip" }, { "abc133", "Escape" } };
    for (const auto& [project, how] : skips)
    {
        SCOPED_TRACE (how);
        produceProject (project, "Night Drive");
        rejoin();
        waitForSheet (yb::SongSheet::naming);
        if (juce::String (how) == "Skip")
            sheet().secondaryButton.triggerClick();
        else
            press (sheet().songNameField, juce::KeyPress::escapeKey);
        waitForSheet (yb::SongSheet::hidden);
        settle();
        recordTake();
    }

    // The project's name was only a suggestion.
    EXPECT_FALSE (takesFolder().getChildFile ("Night Drive").exists());
    for (const auto* folder : { "Untitled", "Untitled 2" })
        EXPECT_EQ (takesFolder().getChildFile (folder).getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 1)
            << folder;
}
