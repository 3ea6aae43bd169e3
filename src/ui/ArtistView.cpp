/*
 * Builds the join and session controls, wires each to a callback, and keeps them in step with the
 * last model given. User actions go out through raise and change little here by themselves; the
 * visible result mostly comes back through setModel, which compares the new model with the old
 * one, stores it, hands it to the song view and the sheets, and then refreshes controls and
 * layout. Layout picks one screen's children from model.inSession and hides the rest, while the
 * sheets lie on top and are opened separately. Pop-up menus run asynchronously, so their callbacks
 * must allow for the view being gone.
 */
#include "ui/ArtistView.h"

#include "ui/ArtistTexts.h"
#include "ui/paper/ButtonStyle.h"
#include "ui/paper/Fonts.h"
#include "ui/paper/Palette.h"
#include "ui/Raise.h"

namespace yb
{
namespace
{
// Must stay above songMenuLength: folder items use ids 1 to 20, so 1000 cannot be mistaken for a
// folder.
constexpr int newSongId = 1000;
constexpr int songMenuLength = 20;

// The placeholder's colour is handed over here as a value, which is why paletteChanged has to set
// the placeholder again after a palette switch.
void setUpField (juce::TextEditor& field, const juce::Font& font, const juce::String& placeholder)
{
    field.setFont (font);
    field.setJustification (juce::Justification::centredLeft);
    field.setIndents (0, 6);
    field.setTextToShowWhenEmpty (placeholder, paper::faint);
}

// The starting value is set without notification, so placing the knob is not reported as a change
// made by the user.
void setUpSlider (juce::Slider& slider, double value)
{
    slider.setRange (0.0, 1.0);
    slider.setValue (value, juce::dontSendNotification);
}
} // namespace

// The order matters. The look is set first and the children are added before setSize, because
// setSize calls resized(), which lays out and shows the join controls. Children added later lie
// above earlier ones, so the timing sheet starts on top of the song sheet, and that on top of the
// takes sheet.
ArtistView::ArtistView()
{
    setLookAndFeel (&feel);
    setUpJoinChildren();
    setUpSessionChildren();
    setUpTakesSheet();
    setUpSongChildren();

    timingSheet.onStart = [this] (bool claps) { raise (onTimingStart, claps); };
    timingSheet.onStop = [this] { raise (onTimingStop); };
    addHidden (timingSheet);

    setSize (initialWidth, initialHeight);
}

ArtistView::~ArtistView()
{
    // The look is a member and is destroyed before the Component base class, so the component must
    // let go of it while it still exists.
    setLookAndFeel (nullptr);
}

// addChildComponent leaves visibility alone, unlike addAndMakeVisible, so a child added here stays
// hidden until layout or its own opener shows it.
void ArtistView::addHidden (juce::Component& child)
{
    child.setVisible (false);
    addChildComponent (child);
}

void ArtistView::setUpJoinChildren()
{
    setUpField (codeField, paper::mono (19.0f, paper::Weight::medium), "WX3R-9HNT");
    // The check is needed because joinClicked leaves while a connection is being made: without it,
    // a second press of Return would cancel the attempt the first one started.
    codeField.onReturnKey = [this]
    {
        if (! model.connecting)
            joinClicked();
    };

    setUpField (nameField, paper::sans (16.0f, paper::Weight::regular), "Your name");
    nameField.setTitle ("Your name");
    nameField.setInputRestrictions (40);
    nameField.onTextChange = [this] { raise (onName, nameField.getText()); };
    // Return moves on to the code field, where Return joins, so both fields can be filled without
    // the mouse.
    nameField.onReturnKey = [this] { codeField.grabKeyboardFocus(); };

    paper::setVariant (inviteJoinButton, paper::accent);
    inviteJoinButton.onClick = [this] { raise (onAcceptInvite); };
    paper::setVariant (notNowButton, paper::link);
    notNowButton.onClick = [this] { raise (onDeclineInvite); };
    paper::setVariant (stopInvitesButton, paper::link);
    stopInvitesButton.setTooltip ("No more invites from this producer, unless you join one of their sessions "
                                  "with a code again.");
    stopInvitesButton.onClick = [this] { raise (onStopInvites); };

    paper::setVariant (joinButton, paper::solid);
    joinButton.onClick = [this] { joinClicked(); };

    paper::setVariant (checkTimingButton, paper::link);
    checkTimingButton.onClick = [this] { openTimingSheet(); };
    paper::setVariant (audioSettingsButton, paper::link);
    audioSettingsButton.setButtonText (utf8 ("Mic & speakers →"));
    audioSettingsButton.onClick = [this] { raise (onAudioSettings); };

    paper::setVariant (takeQualityButton, paper::link);
    takeQualityButton.setTitle ("Takes sent");
    takeQualityButton.onClick = [this] { showTakeQualityMenu(); };

    paper::setVariant (accountButton, paper::link);
    accountButton.onClick = [this] { accountClicked(); };
    paper::setVariant (signOutButton, paper::link);
    signOutButton.onClick = [this] { raise (onSignOut); };

    for (auto* child : std::initializer_list<juce::Component*> {
             &codeField, &nameField, &inviteJoinButton, &notNowButton, &stopInvitesButton, &joinButton,
             &checkTimingButton, &audioSettingsButton, &takeQualityButton, &accountButton, &signOutButton })
        addHidden (*child);
}

void ArtistView::setUpSessionChildren()
{
    paper::setVariant (leaveButton, paper::outline);
    leaveButton.onClick = [this] { raise (onLeave); };
    // Asks for the opposite of what the model says. The button keeps no state of its own, so two
    // clicks before a new model arrives ask for the same thing twice.
    muteButton.onClick = [this] { raise (onMute, ! model.muted); };
    recordButton.onClick = [this] { raise (onRecord); };

    for (auto* chip : { &muteAllChip, &metronomeChip })
    {
        paper::setVariant (*chip, paper::chip);
        // The chip flips its own state before onClick runs, so the handlers below read the new
        // state, not the one before the click.
        chip->setClickingTogglesState (true);
    }
    metronomeChip.setToggleState (true, juce::dontSendNotification);
    muteAllChip.onClick = [this] { raise (onMuteAll, muteAllChip.getToggleState()); };
    metronomeChip.onClick = [this] { raise (onMetronome, metronomeChip.getToggleState()); };

    setUpSlider (headphonesSlider, 0.8);
    headphonesSlider.onValueChange = [this] { raise (onHeadphonesLevel, (float) headphonesSlider.getValue()); };
    setUpSlider (metronomeSlider, 0.45);
    metronomeSlider.onValueChange = [this] { raise (onMetronomeLevel, (float) metronomeSlider.getValue()); };

    countInBox.setToggleState (true, juce::dontSendNotification);
    countInBox.onClick = [this] { raise (onCountIn, countInBox.getToggleState()); };

    paper::setVariant (transportButton, paper::outline);
    transportButton.setButtonText ("Play");
    transportButton.onClick = [this]
    {
        // Follows the state the button shows rather than model.beatPlaying, so a click always
        // means what the label says. While a requested start is still pending the button already
        // shows playing, and a click raises onStop.
        if (transportButton.playing)
            raise (onStop);
        else
            raise (onPlay);
    };

    paper::setVariant (sessionCheckTimingButton, paper::link);
    sessionCheckTimingButton.onClick = [this] { openTimingSheet(); };
    paper::setVariant (sessionAudioSettingsButton, paper::link);
    sessionAudioSettingsButton.setButtonText (utf8 ("Mic & speakers →"));
    sessionAudioSettingsButton.onClick = [this] { raise (onAudioSettings); };

    for (auto* child : std::initializer_list<juce::Component*> {
             &leaveButton, &muteButton, &recordButton, &muteAllChip, &metronomeChip, &headphonesSlider,
             &metronomeSlider, &countInBox, &transportButton, &sessionCheckTimingButton,
             &sessionAudioSettingsButton })
        addHidden (*child);
}

// Passes the song view's and song sheet's callbacks on to this view's own, so the owner deals with
// one object. The song menu is the exception: it is opened here, since this view builds it and
// handles the choice.
void ArtistView::setUpSongChildren()
{
    songView.onMainMix = [this] (bool on) { raise (onMainMix, on); };
    songView.onTracksOpen = [this] (bool open) { raise (onTracksOpen, open); };
    songView.onStartBar = [this] (int bar) { raise (onStartBar, bar); };
    songView.onTrackMute = [this] (const TrackInfo& track, bool muted) { raise (onTrackMute, track, muted); };
    songView.onListen = [this] (const TakeLane& lane) { raise (onListen, lane); };
    songView.onSongMenu = [this] { showSongMenu(); };
    addHidden (songView);

    songSheet.onAddToSong = [this] (bool yes) { raise (onAddToSong, yes); };
    songSheet.onNameSong = [this] (const juce::String& name) { raise (onNameSong, name); };
    // Added last, so that it lies over everything it covers.
    addChildComponent (songSheet);
}

void ArtistView::setUpTakesSheet()
{
    takesSheet.onPlayCloudTake = [this] (const juce::String& stem) { raise (onPlayCloudTake, stem); };
    takesSheet.onDownloadCloudTakes = [this] (const juce::StringArray& stems) { raise (onDownloadCloudTakes, stems); };
    takesSheet.onDeleteCloudTake = [this] (const juce::String& stem) { raise (onDeleteCloudTake, stem); };
    takesSheet.onOpenCloudPage = [this] { raise (onOpenCloudPage); };
    takesSheet.onClose = [this] { showTakes (false); };
    addChildComponent (takesSheet);
}

// A request to open is reduced to a close when in a session or signed out, so callers need not
// check first. When the outcome matches what is already on screen nothing happens, which lets
// setModel call this with every model without raising onTakesShown again.
void ArtistView::showTakes (bool show)
{
    const auto wanted = show && ! model.inSession && signedIn();
    if (wanted == takesSheet.isVisible())
        return;
    takesSheet.setVisible (wanted);
    if (wanted)
    {
        takesSheet.toFront (false);
        // Keyboard focus can only be taken by a component that is on screen; JUCE asserts
        // otherwise, for example when the window has not been opened yet.
        if (isShowing())
            takesSheet.grabKeyboardFocus();
    }
    raise (onTakesShown, wanted);
}

// Every child that layoutJoin or layoutSession may return has to be listed here, since layout
// shows and hides only these. A control left out would stay hidden, or stay visible on the wrong
// screen. The three sheets are absent on purpose: a layout must not close or open them.
juce::Array<juce::Component*> ArtistView::children()
{
    return { &codeField, &nameField, &inviteJoinButton, &notNowButton, &stopInvitesButton, &joinButton,
             &checkTimingButton, &audioSettingsButton, &takeQualityButton, &accountButton, &signOutButton,
             &leaveButton, &muteButton, &recordButton, &muteAllChip, &metronomeChip, &headphonesSlider,
             &metronomeSlider, &countInBox, &transportButton, &sessionCheckTimingButton,
             &sessionAudioSettingsButton, &songView };
}

// One button serves both ways: it reads "Cancel" while connecting, and giving up the attempt is
// the same request as leaving a session. The code is passed on exactly as typed.
void ArtistView::joinClicked()
{
    if (model.connecting)
        raise (onLeave);
    else
        raise (onJoin, codeField.getText());
}

// The sheet is set to its intro before it becomes visible, so what it showed last time does not
// appear first. Bringing it to the front also gives it the keyboard focus.
void ArtistView::openTimingSheet()
{
    timingSheet.show (LatencySheet::intro, false);
    timingSheet.setVisible (true);
    timingSheet.toFront (true);
}

// What the button does follows the account state, as its label does in layoutJoin. A state other
// than the three tested here makes the click do nothing.
void ArtistView::accountClicked()
{
    if (signedIn())
        showTakes (true);
    else if (model.accountState == (int) AccountState::signedOut)
        raise (onSignIn);
    else if (model.accountState == (int) AccountState::signingIn)
        raise (onCancelSignIn);
}

bool ArtistView::signedIn() const
{
    return model.accountState == (int) AccountState::signedIn;
}

void ArtistView::setModel (const ArtistModel& newModel)
{
    // Compared before the model is overwritten. These are the changes that call for a new layout,
    // such as accountState and takesUncompressed, which change button texts and therefore widths.
    // A new field that affects placement or which controls are shown belongs in this list.
    const auto relayout = newModel.inSession != model.inSession || newModel.recording != model.recording
                       || newModel.beatPlaying != model.beatPlaying || newModel.muted != model.muted
                       || newModel.accountState != model.accountState
                       || newModel.takesUncompressed != model.takesUncompressed
                       || newModel.cloudSession != model.cloudSession;
    const auto takeStarted = newModel.recording && ! model.recording;
    // A copy, not a reference, because the old values are still needed after the assignment for
    // the Join button and repaintChanged.
    const auto before = model;
    model = newModel;
    songView.setModel (model);
    // Scrolled only once the song view has the new model, and only on the change from not
    // recording to recording, so later models during the take leave the user's scrolling alone.
    if (takeStarted)
        songView.scrollLanesToTop();
    songSheet.setModel (model);
    timingSheet.setModel (model);
    takesSheet.setModel (model);
    // Has to follow the assignment, as signedIn() reads the stored model. Joining a session or
    // losing the account closes an open takes sheet and reports it.
    if (model.inSession || ! signedIn())
        showTakes (false);

    // The link rows on the join screen move when the text above them starts or stops wrapping, for
    // example from design row 276 to 294, although none of the fields above changed. The cached
    // rows are those of the last join layout, so they are not compared during a session.
    if (relayout || (! model.inSession && (cloudLinksY() != cachedCloudLinksY || hintLinksY() != cachedHintLinksY)))
        layout();

    // An invite or a connection attempt does not trigger a layout by itself, so these buttons are
    // updated with every model. Their places were already set by layoutJoin, which positions them
    // even while hidden.
    updateInviteButtons();
    updateTransport();

    // Set without notification: otherwise the model's own value would be raised back through
    // onMetronome as if the user had clicked.
    metronomeChip.setToggleState (model.metronome, juce::dontSendNotification);
    metronomeChip.setButtonText (model.metronome ? "ON" : "OFF");
    // The box follows the engine too, so that a count-in turned off in an
    // earlier run does not show as on.
    countInBox.setToggleState (model.countIn, juce::dontSendNotification);

    if (model.connecting != before.connecting)
    {
        joinButton.setButtonText (model.connecting ? "Cancel" : "Join");
        paper::setVariant (joinButton, model.connecting ? paper::outline : paper::solid);
        joinButton.repaint();
    }

    checkTimingButton.setEnabled (! model.testRunning);
    sessionCheckTimingButton.setEnabled (! model.testRunning && ! model.recording);
    repaintChanged (before);
}

// The condition must match the one in paintInviteOrProblem, or the buttons would appear without
// their box; layoutJoin uses it too.
void ArtistView::updateInviteButtons()
{
    const auto show = ! model.inSession && model.inviteFrom.isNotEmpty() && ! model.connecting;
    for (auto* button : { &inviteJoinButton, &notNowButton, &stopInvitesButton })
        button->setVisible (show);
}

void ArtistView::updateTransport()
{
    // A pending request wins over the reported state, so the button answers at once: with the beat
    // still playing and a stop pending, it already reads "Play". A count-in counts as playing, so
    // it can be stopped as well.
    const auto playing = model.transportPending ? model.pendingPlay : (model.beatPlaying || model.countingIn);
    transportButton.setEnabled (model.transportAllowed);
    transportButton.setButtonText (playing ? "Pause" : "Play");

    // The flag is a plain member, so setting it does not redraw the button; that needs the
    // explicit repaint.
    if (playing != transportButton.playing)
    {
        transportButton.playing = playing;
        transportButton.repaint();
    }
}

void ArtistView::resized()
{
    layout();
}

void ArtistView::layout()
{
    // Only what changes is shown or hidden, so that a field being typed
    // into keeps the keyboard focus.
    const auto shown = model.inSession ? layoutSession() : layoutJoin();
    for (auto* child : children())
        child->setVisible (shown.contains (child));

    // The sheets get their bounds even while hidden, so opening one needs no layout. The takes
    // sheet leaves the header uncovered.
    songSheet.setBounds (getLocalBounds());
    takesSheet.setBounds (getLocalBounds().withTrimmedTop (headerHeight));
    timingSheet.setBounds (getLocalBounds());
}

// The look takes the new colours first, before the components are told to read them again. Text
// editors keep a colour with text already typed and with the placeholder, so both are set again by
// hand; the placeholders must match those in setUpJoinChildren.
void ArtistView::paletteChanged()
{
    feel.applyPalette();
    codeField.setTextToShowWhenEmpty ("WX3R-9HNT", paper::faint);
    nameField.setTextToShowWhenEmpty ("Your name", paper::faint);

    for (auto* field : { &codeField, &nameField })
        field->applyColourToAllText (paper::ink, true);
    songSheet.paletteChanged();

    sendLookAndFeelChange();
    repaint();
}

juce::PopupMenu ArtistView::songMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Move this session's takes to");

    // Ids are the folder index plus one, because JUCE reports 0 for a menu closed without a
    // choice. Folders past the first 20 are not listed. The current song is ticked but disabled,
    // so the takes cannot be moved to where they already are.
    for (int i = 0; i < std::min (model.songFolders.size(), songMenuLength); ++i)
    {
        const auto& folder = model.songFolders[i];
        const auto current = folder == model.songName;
        menu.addItem (i + 1, folder, ! current, current);
    }

    menu.addSeparator();
    menu.addItem (newSongId, utf8 ("New song…"));
    return menu;
}

// Turns an id back into an index, so id 3 moves the takes to folder 2. The new-song id is tested
// first because it would also pass the second test, and 0, a dismissed menu, raises nothing.
void ArtistView::songMenuChosen (int id)
{
    if (id == newSongId)
        raise (onNewSong);
    else if (id >= 1)
        raise (onMoveToSong, id - 1);
}

void ArtistView::showSongMenu()
{
    // Under the song name button; at the mouse when the button is not on
    // screen, as a menu cannot hang from a button nobody sees.
    auto options = juce::PopupMenu::Options();
    if (auto& button = songView.lanes.songButton; button.isShowing())
        options = options.withTargetComponent (&button);

    // The menu outlives this call, and the view may be deleted while it is open; the safe pointer
    // then becomes null and the choice is dropped.
    songMenu().showMenuAsync (options,
                              [safe = juce::Component::SafePointer<ArtistView> (this)] (int id)
                              {
                                  if (safe != nullptr)
                                      safe->songMenuChosen (id);
                              });
}

juce::PopupMenu ArtistView::takeQualityMenu()
{
    const juce::Component::SafePointer<ArtistView> safe (this);
    // Makes the action for one menu item, holding its own copy of the safe pointer and the value.
    // The items act by themselves, so showTakeQualityMenu passes no result callback; the ids only
    // need to be non-zero and distinct.
    const auto choose = [safe] (bool uncompressed)
    {
        return [safe, uncompressed]
        {
            if (safe != nullptr)
                raise (safe->onTakeQuality, uncompressed);
        };
    };

    juce::PopupMenu menu;
    menu.addSectionHeader ("Both keep every detail. Uncompressed uses twice the data");
    menu.addItem (juce::PopupMenu::Item ("Lossless FLAC, 24-bit (about 0.7 Mbps)")
                      .setID (1)
                      .setTicked (! model.takesUncompressed)
                      .setAction (choose (false)));
    menu.addItem (juce::PopupMenu::Item ("Uncompressed, 32-bit float (about 1.5 Mbps)")
                      .setID (2)
                      .setTicked (model.takesUncompressed)
                      .setAction (choose (true)));
    return menu;
}

void ArtistView::showTakeQualityMenu()
{
    takeQualityMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&takeQualityButton));
}

juce::String ArtistView::getTooltip()
{
    const auto mouse = getMouseXYRelative();
    // Only the left 200 pixels of the header give a tooltip. Elsewhere the empty string means that
    // none is shown.
    if (mouse.x <= 199 && mouse.y <= headerHeight - 1)
        return "Yarrowby Artist " + model.version;
    return {};
}
} // namespace yb
