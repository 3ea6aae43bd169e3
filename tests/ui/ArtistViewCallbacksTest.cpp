// Every user action leaves the artist view through its callback, raised by
// the control a person uses: clicks, typing, the Return key, slider moves and
// menu choices.

#include "ArtistViewTestSupport.h"

namespace
{
using namespace yb;

// Records each callback's calls as text, so that one expectation can show
// both which callback fired and with what.
class ArtistViewCallbacks : public test::ArtistViewTest
{
protected:
    // Each factory returns a lambda that adds one line to calls when the view raises the callback.
    // A plain callback records its name, a bool one adds true or false, and a text one adds the
    // text unchanged, as in "onJoin k7pd-m2qf". The expectations compare these strings exactly, so
    // changing the format here changes nearly every test below.
    void SetUp() override
    {
        const auto record = [this] (const char* name)
        {
            // The inner lambda copies the name pointer and outlives SetUp. That works because the
            // names passed in are string literals, which last as long as the program.
            return [this, name] { calls.add (name); };
        };
        const auto recordBool = [this] (const char* name)
        {
            return [this, name] (bool b) { calls.add (juce::String (name) + (b ? " true" : " false")); };
        };
        const auto recordText = [this] (const char* name)
        {
            return [this, name] (juce::String s) { calls.add (juce::String (name) + " " + s); };
        };

        view.onJoin = recordText ("onJoin");
        view.onAcceptInvite = record ("onAcceptInvite");
        view.onDeclineInvite = record ("onDeclineInvite");
        view.onStopInvites = record ("onStopInvites");
        view.onRecord = record ("onRecord");
        view.onLeave = record ("onLeave");
        view.onAudioSettings = record ("onAudioSettings");
        view.onPlay = record ("onPlay");
        view.onStop = record ("onStop");
        view.onMute = recordBool ("onMute");
        view.onMuteAll = recordBool ("onMuteAll");
        view.onMetronome = recordBool ("onMetronome");
        view.onCountIn = recordBool ("onCountIn");
        view.onTakeQuality = recordBool ("onTakeQuality");
        view.onName = recordText ("onName");
        // Two fixed decimals keep float rounding out of the text, so 0.9f is recorded as 0.90.
        view.onHeadphonesLevel = [this] (float v) { calls.add ("onHeadphonesLevel " + juce::String (v, 2)); };
        view.onMetronomeLevel = [this] (float v) { calls.add ("onMetronomeLevel " + juce::String (v, 2)); };
        view.onSignIn = record ("onSignIn");
        view.onCancelSignIn = record ("onCancelSignIn");
        view.onSignOut = record ("onSignOut");
        view.onMoveToSong = [this] (int i) { calls.add ("onMoveToSong " + juce::String (i)); };
        view.onNewSong = record ("onNewSong");
    }

    // The calls so far, then forgets them.
    juce::String taken()
    {
        // The list is joined before it is cleared, so each expectation covers only the calls since
        // the previous one. With no calls the result is an empty string, which is how a test
        // states that nothing fired.
        const auto text = calls.joinIntoString (", ");
        calls.clear();
        return text;
    }

    // Hands the key straight to the field, so the field needs no keyboard focus. JUCE posts the
    // Return notification as a message instead of calling it directly, so without the short run of
    // the message loop the callback would not have fired by the time the test looks.
    void pressReturn (juce::TextEditor& field)
    {
        field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    juce::StringArray calls;
};

TEST_F (ArtistViewCallbacks, joinButtonJoinsWithTheCodeAndCancelsWhileConnecting)
{
    view.setModel (test::joinModel());
    // Lower case and the hyphen reach the callback as typed, so the view does not tidy the code
    // itself.
    view.codeField.setText ("k7pd-m2qf");
    test::click (view.joinButton);
    EXPECT_EQ (taken(), "onJoin k7pd-m2qf");

    auto m = test::joinModel();
    m.connecting = true;
    view.setModel (m);
    // The same button now leaves instead of joining, because the model says a connection is under
    // way.
    test::click (view.joinButton);
    EXPECT_EQ (taken(), "onLeave");
}

TEST_F (ArtistViewCallbacks, returnInTheCodeFieldJoinsExceptWhileConnecting)
{
    view.setModel (test::joinModel());
    view.codeField.setText ("K7PDM2QF");
    pressReturn (view.codeField);
    EXPECT_EQ (taken(), "onJoin K7PDM2QF");

    auto m = test::joinModel();
    m.connecting = true;
    view.setModel (m);
    pressReturn (view.codeField);
    // Return is not a second way to cancel: where the button raises onLeave in this state, the key
    // raises nothing.
    EXPECT_EQ (taken(), "");
}

TEST_F (ArtistViewCallbacks, typingANameReportsTheWholeTextUpToFortyCharacters)
{
    view.setModel (test::joinModel());
    view.nameField.insertTextAtCaret ("Mara");
    // Text changes are also reported by a posted message. Without running the loop between the two
    // insertions, the first report could already carry both words.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    view.nameField.insertTextAtCaret (" Quinn");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (taken(), "onName Mara, onName Mara Quinn");

    view.nameField.clear();
    // Thirty pairs make 60 characters. The field keeps the first 40, which are the 20 pairs
    // expected below.
    view.nameField.insertTextAtCaret (juce::String::repeatedString ("ab", 30));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (view.nameField.getText().length(), 40);
    // Looks for one entry instead of comparing the whole list, so it does not matter whether
    // emptying the field was reported as well.
    EXPECT_TRUE (calls.contains ("onName " + juce::String::repeatedString ("ab", 20)));
}

TEST_F (ArtistViewCallbacks, returnInTheNameFieldMovesOnToTheCode)
{
    view.setModel (test::joinModel());
    // Keyboard focus needs a real window, so the view goes on the desktop for this test and is
    // taken off again at the end.
    test::putOnDesktop (view);
    view.nameField.grabKeyboardFocus();
    pressReturn (view.nameField);
    EXPECT_TRUE (view.codeField.hasKeyboardFocus (false));
    EXPECT_EQ (taken(), "");
    view.removeFromDesktop();
}

TEST_F (ArtistViewCallbacks, inviteButtonsAnswerTheInvite)
{
    auto m = test::joinModel();
    m.inviteFrom = "Dex Morgan";
    view.setModel (m);
    // The callbacks only record and no new model arrives, so the invite stays up and all three
    // buttons can be clicked in turn.
    test::click (view.inviteJoinButton);
    test::click (view.notNowButton);
    test::click (view.stopInvitesButton);
    EXPECT_EQ (taken(), "onAcceptInvite, onDeclineInvite, onStopInvites");
}

TEST_F (ArtistViewCallbacks, accountButtonSignsInOrCancelsBySignInState)
{
    auto m = test::joinModel();
    // One button serves two states: 0 signs in and 1 cancels a sign-in under way. In state 3
    // signing out has a button of its own.
    m.accountState = 0;
    view.setModel (m);
    test::click (view.accountButton);
    m.accountState = 1;
    view.setModel (m);
    test::click (view.accountButton);
    m.accountState = 3;
    view.setModel (m);
    test::click (view.signOutButton);
    EXPECT_EQ (taken(), "onSignIn, onCancelSignIn, onSignOut");
}

TEST_F (ArtistViewCallbacks, bothAudioSettingsLinksOpenTheDeviceSettings)
{
    view.setModel (test::joinModel());
    test::click (view.audioSettingsButton);
    // Each screen has its own link, so the model must switch to the session before the second one
    // is clicked.
    view.setModel (test::recordingModel());
    test::click (view.sessionAudioSettingsButton);
    EXPECT_EQ (taken(), "onAudioSettings, onAudioSettings");
}

TEST_F (ArtistViewCallbacks, sessionButtonsRecordLeaveAndMute)
{
    auto m = test::recordingModel();
    view.setModel (m);
    test::click (view.recordButton);
    test::click (view.leaveButton);
    test::click (view.muteButton);

    // The new muted state is the opposite of the model's, whatever the button shows.
    m.muted = true;
    view.setModel (m);
    test::click (view.muteButton);
    EXPECT_EQ (taken(), "onRecord, onLeave, onMute true, onMute false");
}

TEST_F (ArtistViewCallbacks, chipsAndTheCountInBoxReportTheirStateAfterTheClick)
{
    view.setModel (test::recordingModel());
    // No model is set between the two clicks, so the chip has to flip its own state for the second
    // to report false.
    test::click (view.muteAllChip);
    test::click (view.muteAllChip);
    test::click (view.metronomeChip); // starts on
    test::click (view.countInBox);    // starts on
    EXPECT_EQ (taken(), "onMuteAll true, onMuteAll false, onMetronome false, onCountIn false");
}

TEST_F (ArtistViewCallbacks, slidersReportTheirValue)
{
    view.setModel (test::recordingModel());
    // The sliders take their positions from the model. The final expectation lists only the two
    // moves below, so it also shows that loading these values raised no callback.
    EXPECT_DOUBLE_EQ (view.headphonesSlider.getValue(), 0.8);
    EXPECT_DOUBLE_EQ (view.metronomeSlider.getValue(), 0.45);

    // A synchronous notification reaches the callback before setValue returns, so the message loop
    // need not run here.
    view.headphonesSlider.setValue (0.25, juce::sendNotificationSync);
    view.metronomeSlider.setValue (0.9, juce::sendNotificationSync);
    EXPECT_EQ (taken(), "onHeadphonesLevel 0.25, onMetronomeLevel 0.90");
}

TEST_F (ArtistViewCallbacks, transportButtonPlaysOrStopsAndIsDeadWhenNotAllowed)
{
    auto m = test::recordingModel();
    m.beatPlaying = false;
    m.recording = false;
    view.setModel (m);
    test::click (view.transportButton);

    m.beatPlaying = true;
    view.setModel (m);
    test::click (view.transportButton);

    // Counting in counts as playing.
    m.beatPlaying = false;
    m.countingIn = true;
    view.setModel (m);
    test::click (view.transportButton);

    // The model is still counting in, so only the permission has changed. Four clicks therefore
    // leave three calls.
    m.transportAllowed = false;
    view.setModel (m);
    test::click (view.transportButton);
    EXPECT_EQ (taken(), "onPlay, onStop, onStop");
}

TEST_F (ArtistViewCallbacks, takeQualityMenuChoicesReportTheQuality)
{
    view.setModel (test::joinModel());
    // The menu is built without being shown, so its items can be read and their actions run with
    // no window.
    const auto menu = view.takeQualityMenu();

    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        // The prefix marks a section header with a hash and the current choice with a star. The
        // header test comes first, so a header is never shown as ticked.
        items.add ((item.isSectionHeader ? "# " : item.isTicked ? "* " : "  ") + item.text);
        // The heading has no action, and calling an empty std::function would throw.
        if (item.action != nullptr)
            item.action();
    }

    EXPECT_EQ (items.joinIntoString ("\n"), "# Both keep every detail. Uncompressed uses twice the data\n"
                                            "* Lossless FLAC, 24-bit (about 0.7 Mbps)\n"
                                            "  Uncompressed, 32-bit float (about 1.5 Mbps)");
    EXPECT_EQ (taken(), "onTakeQuality false, onTakeQuality true");
}

TEST_F (ArtistViewCallbacks, takeQualityButtonOpensItsMenu)
{
    view.setModel (test::joinModel());
    test::putOnDesktop (view);
    // JUCE closes popup menus when the program is not in front, so the test stops here if the
    // window cannot be brought forward.
    ASSERT_TRUE (test::makeForeground (view));
    test::click (view.takeQualityButton);
    // Returns true only if a menu was open, so this one call proves that the click opened it and
    // also closes it.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    view.removeFromDesktop();
}

TEST_F (ArtistViewCallbacks, aMenuItemOutlivingTheViewDoesNothing)
{
    // Declared outside the block so that it survives the view. The item actions then run after the
    // view is destroyed, and must notice that before using it or its callback.
    std::optional<juce::PopupMenu> menu;
    {
        ArtistView gone;
        gone.onTakeQuality = [this] (bool) { calls.add ("called"); };
        menu = gone.takeQualityMenu();
    }
    for (juce::PopupMenu::MenuItemIterator it (*menu); it.next();)
        if (it.getItem().action != nullptr)
            it.getItem().action();
    EXPECT_EQ (taken(), "");
}

TEST_F (ArtistViewCallbacks, songMenuListsTheSongsAndMovesOrStartsANewOne)
{
    auto m = test::recordingModel();
    // Two songs more than the menu lists, so the limit is put to the test.
    for (int i = 1; i <= 22; ++i)
        m.songFolders.add ("Song " + juce::String (i));
    m.songName = "Song 2";
    view.setModel (m);

    const auto menu = view.songMenu();
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            items.add ("--");
        else if (item.isSectionHeader)
            items.add ("# " + item.text);
        else
            items.add (juce::String (item.itemID) + (item.isTicked ? "*" : "") + (item.isEnabled ? " " : "! ")
                       + item.text);
    }

    // Twenty songs at most; the current one ticked and not choosable.
    EXPECT_EQ (items.size(), 1 + 20 + 2);
    // The heading takes index 0, so from here to index 20 a song's index equals its menu id.
    EXPECT_EQ (items[0], "# Move this session's takes to");
    EXPECT_EQ (items[1], "1 Song 1");
    EXPECT_EQ (items[2], "2*! Song 2");
    EXPECT_EQ (items[20], "20 Song 20");
    EXPECT_EQ (items[21], "--");
    EXPECT_EQ (items[22], "1000 " + utf8 ("New song…"));

    // Results are passed in as if the menu had closed with them. Song ids start at 1 because JUCE
    // returns 0 for a dismissed menu, so id 3 reports song index 2. The id 1000 lies well beyond
    // the twenty song ids.
    view.songMenuChosen (3);
    view.songMenuChosen (1000);
    view.songMenuChosen (0); // dismissed
    EXPECT_EQ (taken(), "onMoveToSong 2, onNewSong");
}

TEST_F (ArtistViewCallbacks, unsetCallbacksAreIgnored)
{
    // The fixture's view has its callbacks set, so a fresh one is needed. Each control must check
    // its callback first, since calling an empty std::function throws.
    ArtistView bare;
    bare.setModel (test::joinModel());
    bare.codeField.setText ("K7PDM2QF");
    for (auto* b : std::initializer_list<juce::Button*> { &bare.joinButton, &bare.accountButton,
                                                         &bare.audioSettingsButton })
        test::click (*b);
    bare.setModel (test::recordingModel());
    for (auto* b : std::initializer_list<juce::Button*> { &bare.recordButton, &bare.muteButton,
                                                         &bare.muteAllChip, &bare.transportButton,
                                                         &bare.leaveButton })
        test::click (*b);
    bare.headphonesSlider.setValue (0.1, juce::sendNotificationSync);
    SUCCEED();
}
} // namespace
