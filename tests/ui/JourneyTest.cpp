// A person's first session, through the real window: type a name and the
// studio's code, join, hear the beat, record a take, stop it, find it in the
// song folder, leave. The audio runs through a real audio server (a private
// JACK server on its dummy backend) and the session through the test studio.

#include <gtest/gtest.h>

#include "session/MainComponent.h"
#include "support/JackServer.h"
#include "support/Studio.h"
#include "support/TempFolder.h"
#include "ui/ArtistViewTestSupport.h"

using yb::test::jackState;
using yb::test::pumpUntil;

namespace
{
// Types into a text editor the way the keyboard does: one key press a character.
void typeInto (juce::TextEditor& editor, const juce::String& text)
{
    editor.grabKeyboardFocus();
    for (auto c : text)
        editor.keyPressed (juce::KeyPress (c, juce::ModifierKeys(), c));
}

juce::Array<juce::File> visibleFiles (const juce::File& folder, const juce::String& pattern)
{
    juce::Array<juce::File> found;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, pattern, juce::File::findFiles))
        if (! entry.isHidden())
            found.add (entry.getFile());
    return found;
}
} // namespace

TEST (Journey, JoinRecordAStopAndFindTheTakeInItsSong)
{
    yb::test::JackServer jack { 48000, 256 };
    ASSERT_TRUE (jack.started());
    yb::test::Studio studio;
    ASSERT_TRUE (studio.started());
    yb::test::TempFolder home;

    const auto settingsFile = home / "Yarrowby/Yarrowby Artist.settings";
    {
        yb::SettingsFile prepared (settingsFile);
        prepared.setValue (yb::settingsKeys::audioDevices, jackState);
    }

    juce::DocumentWindow window ("Yarrowby Artist", juce::Colours::white, juce::DocumentWindow::allButtons, false);
    auto* controller = new MainComponent ({ .settingsFile = settingsFile,
                                            .relayUrl = studio.relayUrl(),
                                            .apiUrl = studio.apiUrl(),
                                            .takesFolder = home / "Music/Yarrowby/My Takes" });
    window.setContentOwned (controller, true);
    yb::test::putOnDesktop (window);
    auto& view = controller->view;

    // The microphone hears a ramp from a client of the audio server.
    yb::test::JackProbe mic ("yb-journey-mic", yb::test::JackProbe::Kind::source);
    ASSERT_TRUE (mic.opened());
    ASSERT_TRUE (mic.connect (mic.portName(), "JUCEJack:in_1"));

    // The join screen: a name and the code as the producer wrote it down.
    ASSERT_TRUE (view.nameField.isShowing());
    view.nameField.clear();
    typeInto (view.nameField, "Mira");
    typeInto (view.codeField, yb::formatCode (studio.code()).toLowerCase());
    view.joinButton.triggerClick();

    ASSERT_TRUE (pumpUntil ([&] { return (controller->session().state == yb::LiveSession::State::inSession) && view.recordButton.isShowing(); }, 15000))
        << "the session screen shows once the producer has welcomed the artist";
    EXPECT_EQ (controller->artistName, "Mira");
    EXPECT_FALSE (view.codeField.isShowing());

    // The beat comes in and plays.
    studio.post ("/studio/beat/start?encoding=rsp2&signal=clicks&bpm=120");
    ASSERT_TRUE (pumpUntil ([&] { return controller->engine.queue.playing.load(); }, 15000)) << "the beat plays";

    // Record a take of a few seconds, then stop it.
    view.recordButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return controller->recorder().recordedSamples() > 3 * 48000; }, 20000)) << "the take records";
    view.recordButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return controller->recorder().takesRecorded() == 1 && ! controller->recorder().finishing(); }, 10000))
        << "the take is finished";

    // Where it went: a song folder holding the take and its sidecar.
    const auto takes = home / "Music/Yarrowby/My Takes";
    const auto wavs = visibleFiles (takes, "*.wav");
    ASSERT_EQ (wavs.size(), 1);
    const auto wav = wavs.getFirst();
    EXPECT_NE (wav.getParentDirectory(), takes) << "filed in a song folder, not loose";
    EXPECT_TRUE (wav.withFileExtension ("json").existsAsFile()) << "the sidecar is beside it";
    EXPECT_TRUE (wav.getParentDirectory().getChildFile (".song").existsAsFile());

    // The producer got it too.
    EXPECT_TRUE (pumpUntil ([&] { return (bool) studio.get ("/studio/producer/takes/" + juce::String (controller->recorder().takeNumber()))["complete"]; },
                            10000));

    view.leaveButton.triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return ! controller->session().live() && view.codeField.isShowing(); }, 5000))
        << "back on the join screen";
}
