#pragma once
// The main window's one view: the join screen and the session screen under a
// shared header. It shows the model it is given and raises on... callbacks;
// it holds no session logic. Message thread.

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ArtistModel.h"
#include "ui/SongSheet.h"
#include "ui/SongView.h"
#include "ui/LatencySheet.h"
#include "ui/TakesSheet.h"
#include "ui/TransportButton.h"
#include "ui/paper/LookAndFeel.h"

namespace yb
{
struct TrackInfo;

class ArtistView : public juce::Component,
                   public juce::TooltipClient
{
public:
    // The join screen's two columns and its design column of 471 units,
    // for a view of width w and height h.
    struct JoinGrid
    {
        JoinGrid (int w, int h);

        // The pixel row of design row v.
        int row (double v) const;
        // The top edge of a control of this height centred on design row v.
        int topFor (double v, int height) const;

        int d, leftWidth, rightWidth, dividerX, leftX, rightX;
        double scale;
        int top;
    };

    static constexpr int initialWidth = 784;
    static constexpr int initialHeight = 560;
    static constexpr int headerHeight = 46;
    // The session screen's song view starts below the transport row's rule.
    static constexpr int songViewTop = 207;

    ArtistView();
    ~ArtistView() override;

    void setModel (const ArtistModel& newModel);
    // The model last set, as shown.
    const ArtistModel& shownModel() const { return model; }
    // After a palette switch: recolours the look, the editors' texts and
    // placeholders, and repaints.
    void paletteChanged();
    void showSongMenu();
    void showTakeQualityMenu();
    // Opens the takes sheet (only while signed in on the join screen) or
    // closes it; raises onTakesShown when that changes what is shown.
    void showTakes (bool show);

    // The two pop-up menus as shown, and what a chosen id of the song menu
    // does; kept apart from showing so that the choices are plain calls.
    juce::PopupMenu songMenu() const;
    void songMenuChosen (int id);
    juce::PopupMenu takeQualityMenu();

    void resized() override;
    void paint (juce::Graphics& g) override;
    juce::String getTooltip() override;

    std::function<void (juce::String)> onJoin;
    std::function<void()> onAcceptInvite;
    std::function<void()> onDeclineInvite;
    std::function<void()> onStopInvites;
    std::function<void()> onRecord;
    std::function<void()> onLeave;
    std::function<void()> onAudioSettings;
    std::function<void()> onTimingStop;
    std::function<void()> onPlay;
    std::function<void()> onStop;
    std::function<void (bool)> onTimingStart;
    std::function<void (bool)> onMute;
    std::function<void (bool)> onMuteAll;
    std::function<void (bool)> onMainMix;
    std::function<void (bool)> onMetronome;
    std::function<void (bool)> onCountIn;
    std::function<void (bool)> onTakeQuality;
    std::function<void (juce::String)> onName;
    std::function<void (float)> onHeadphonesLevel;
    std::function<void (float)> onMetronomeLevel;
    std::function<void (int)> onStartBar;
    std::function<void (const TrackInfo&, bool)> onTrackMute;
    std::function<void (bool)> onTracksOpen;
    // The lane as the view showed it when it was clicked.
    std::function<void (const TakeLane&)> onListen;
    std::function<void()> onSignIn;
    std::function<void()> onCancelSignIn;
    std::function<void()> onOpenCloudPage;
    std::function<void()> onSignOut;
    std::function<void (bool)> onAddToSong;
    std::function<void (juce::String)> onNameSong;
    std::function<void (int)> onMoveToSong;
    std::function<void()> onNewSong;
    std::function<void (bool)> onTakesShown;
    std::function<void (juce::String)> onPlayCloudTake;
    std::function<void (juce::StringArray)> onDownloadCloudTakes;
    std::function<void (juce::String)> onDeleteCloudTake;

private:
    paper::LookAndFeel feel;
    ArtistModel model;

public:
    // The children, public so that the controller can fill the two fields
    // from the saved settings. All start hidden; layout() shows those of the
    // current screen.
    juce::TextEditor codeField;
    juce::TextEditor nameField;
    juce::TextButton inviteJoinButton { "Join" };
    juce::TextButton notNowButton { "Not now" };
    juce::TextButton stopInvitesButton { "Stop invites" };
    juce::TextButton joinButton { "Join" };
    juce::TextButton checkTimingButton { "Check timing" };
    juce::TextButton audioSettingsButton;
    juce::TextButton takeQualityButton { "Lossless (FLAC)" };
    juce::TextButton accountButton { "Sign in" };
    juce::TextButton signOutButton { "Sign out" };
    juce::TextButton leaveButton { "Leave" };
    juce::TextButton muteButton { "Mute me" };
    juce::TextButton recordButton { "Record take" };
    juce::TextButton muteAllChip { "MUTE ALL" };
    juce::TextButton metronomeChip { "ON" };
    juce::Slider headphonesSlider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::Slider metronomeSlider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::ToggleButton countInBox;
    TransportButton transportButton;
    SongView songView;
    juce::TextButton sessionCheckTimingButton { "Check timing" };
    juce::TextButton sessionAudioSettingsButton;
    // Over the join screen below the header, while signed in.
    TakesSheet takesSheet;
    // Over both screens: which song the session's takes belong to.
    SongSheet songSheet;
    LatencySheet timingSheet; // over both screens, opened by either "Check timing"

private:
    void setUpJoinChildren();
    void setUpSessionChildren();
    void setUpSongChildren();
    void setUpTakesSheet();
    void addHidden (juce::Component& child);

    void layout();
    // Repaints what shows a value that differs from the model before.
    void repaintChanged (const ArtistModel& before);
    // Each places the children of its screen and returns those to show.
    juce::Array<juce::Component*> layoutJoin();
    juce::Array<juce::Component*> layoutSession();
    void updateTransport();
    void updateInviteButtons();
    juce::Array<juce::Component*> children();

    void accountClicked();
    void joinClicked();
    void openTimingSheet();

    int hintLinksY() const;
    int cloudLinksY() const;
    int connectionLeft() const;
    bool signedIn() const;
    bool muteButtonShown() const;

    void paintHeader (juce::Graphics& g);
    void paintJoin (juce::Graphics& g);
    void paintJoinRightColumn (juce::Graphics& g, const JoinGrid& grid);
    void paintInviteOrProblem (juce::Graphics& g, const JoinGrid& grid);
    void paintCloud (juce::Graphics& g, const JoinGrid& grid);
    void paintSession (juce::Graphics& g);
    void paintBand (juce::Graphics& g);
    void paintMeters (juce::Graphics& g);
    void paintMixAndTransport (juce::Graphics& g);
    void paintFooter (juce::Graphics& g);

    int cachedCloudLinksY = 0;
    int cachedHintLinksY = 0;
    juce::TooltipWindow tooltipWindow { this, 400 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArtistView)
};
} // namespace yb
