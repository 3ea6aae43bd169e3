// What a new model changes in the artist view: button texts and styles, the
// transport button, the chips, what is enabled, the band's colour, the meters,
// the footer's notice mark, tooltips and the palette switch.

#include "ArtistViewTestSupport.h"
#include "ui/paper/ButtonStyle.h"
#include "../ui/paper/PaperTestSupport.h"

namespace
{
using namespace yb;
namespace paper = yb::paper;

class ArtistViewModel : public test::ArtistViewTest
{
protected:
    // Draws the whole view into a new image each time, so an earlier picture can be kept and
    // compared with one taken after another setModel.
    juce::Image rendered() { return test::render (view, paper::ground); }
};

TEST_F (ArtistViewModel, joinButtonTurnsIntoCancelWhileConnecting)
{
    auto m = test::joinModel();
    view.setModel (m);
    EXPECT_EQ (view.joinButton.getButtonText(), "Join");
    EXPECT_EQ (paper::variantOf (view.joinButton), paper::solid);

    m.connecting = true;
    view.setModel (m);
    EXPECT_EQ (view.joinButton.getButtonText(), "Cancel");
    EXPECT_EQ (paper::variantOf (view.joinButton), paper::outline);
}

TEST_F (ArtistViewModel, joinScreenLinksNameTheirState)
{
    auto m = test::joinModel();
    // Each row gives the account state, whether takes go uncompressed, and the two link texts
    // expected. The rows run on one view, so the last also shows the quality text changing back.
    const std::tuple<int, bool, const char*, const char*> cases[] {
        { 0, false, "Sign in", "Lossless (FLAC)" },
        { 1, true, "Cancel", "Uncompressed" },
        { 3, false, "Your takes →", "Lossless (FLAC)" },
    };
    for (const auto& [state, uncompressed, account, quality] : cases)
    {
        m.accountState = state;
        m.takesUncompressed = uncompressed;
        view.setModel (m);
        // The arrow is not ASCII, and a juce::String built from a plain char pointer expects
        // ASCII, so the text goes through utf8 first.
        EXPECT_EQ (view.accountButton.getButtonText(), utf8 (account));
        EXPECT_EQ (view.takeQualityButton.getButtonText(), quality);
    }
    // The title is what a screen reader announces. It stays the same while the button's own text
    // changes with the quality.
    EXPECT_EQ (view.takeQualityButton.getTitle(), "Takes sent");
    EXPECT_EQ (view.nameField.getTitle(), "Your name");
    EXPECT_EQ (view.audioSettingsButton.getButtonText(), utf8 ("Mic & speakers →"));
    EXPECT_EQ (view.codeField.getTextToShowWhenEmpty(), "WX3R-9HNT");
}

TEST_F (ArtistViewModel, recordAndMuteButtonsFollowTheStage)
{
    struct StageCase
    {
        bool beatPlaying, recording, muted;
        const char* record;
        int recordStyle;
        const char* mute;
        int muteStyle;
    };
    // Recording outweighs playback: the third and fourth rows differ only in beatPlaying and
    // expect the same buttons. Muting changes the mute button alone, giving it the same text and
    // style whether or not a take is running, while the record button keeps the look of its stage.
    const StageCase cases[] {
        { false, false, false, "Record take", paper::onSolidOutline, "Mute me", paper::onSolidOutline },
        { true, false, false, "Record take", paper::accent, "Mute me", paper::outline },
        { true, true, false, "Stop take", paper::onAccentSolid, "Mute mic", paper::onAccentOutline },
        { false, true, false, "Stop take", paper::onAccentSolid, "Mute mic", paper::onAccentOutline },
        { true, false, true, "Record take", paper::accent, "Unmute", paper::chip },
        { true, true, true, "Stop take", paper::onAccentSolid, "Unmute", paper::chip },
    };

    auto m = test::recordingModel();
    for (const auto& c : cases)
    {
        m.beatPlaying = c.beatPlaying;
        m.recording = c.recording;
        m.muted = c.muted;
        view.setModel (m);
        SCOPED_TRACE (juce::String (c.record) + " / " + c.mute);
        EXPECT_EQ (view.recordButton.getButtonText(), c.record);
        EXPECT_EQ (paper::variantOf (view.recordButton), c.recordStyle);
        EXPECT_EQ (view.muteButton.getButtonText(), c.mute);
        EXPECT_EQ (paper::variantOf (view.muteButton), c.muteStyle);
        EXPECT_EQ (view.muteButton.getToggleState(), c.muted); // drawn as a filled chip
    }
}

TEST_F (ArtistViewModel, transportButtonShowsWhatWasAskedWhilePending)
{
    // The first five fields go into the model, and playing is what the button should then show.
    struct TransportCase
    {
        bool beatPlaying, countingIn, pending, pendingPlay, allowed;
        bool playing;
    };
    // With nothing pending, the button shows playing if the beat plays or is being counted in.
    // While a request is pending, pendingPlay alone decides: in the last row the beat still plays,
    // but a stop was asked for, so the button already reads Play. Whether it can be pressed
    // follows transportAllowed separately.
    const TransportCase cases[] {
        { false, false, false, false, true, false },
        { true, false, false, false, true, true },
        { false, true, false, false, true, true },
        { false, false, true, true, true, true },  // asked to play, not yet playing
        { true, false, true, false, false, false }, // asked to stop, still playing
    };

    auto m = test::recordingModel();
    for (const auto& c : cases)
    {
        m.beatPlaying = c.beatPlaying;
        m.countingIn = c.countingIn;
        m.transportPending = c.pending;
        m.pendingPlay = c.pendingPlay;
        m.transportAllowed = c.allowed;
        view.setModel (m);
        EXPECT_EQ (view.transportButton.playing, c.playing);
        EXPECT_EQ (view.transportButton.getButtonText(), c.playing ? "Pause" : "Play");
        EXPECT_EQ (view.transportButton.isEnabled(), c.allowed);
    }
}

TEST_F (ArtistViewModel, chipsAndTheCountInBoxFollowTheEngine)
{
    auto m = test::recordingModel();
    m.metronome = false;
    m.countIn = false;
    view.setModel (m);
    EXPECT_FALSE (view.metronomeChip.getToggleState());
    EXPECT_EQ (view.metronomeChip.getButtonText(), "OFF");
    EXPECT_FALSE (view.countInBox.getToggleState());

    // The same view goes from off to on, so the chip must follow the model both ways without a
    // click.
    m.metronome = true;
    view.setModel (m);
    EXPECT_TRUE (view.metronomeChip.getToggleState());
    EXPECT_EQ (view.metronomeChip.getButtonText(), "ON");
}

TEST_F (ArtistViewModel, timingCheckIsOfferedOnlyWhenItCanRun)
{
    auto m = test::recordingModel();
    // A running test disables both links, while recording disables only the session one. The model
    // stays in the session throughout, so the join screen's link must be kept up to date even
    // while it is hidden.
    const std::tuple<bool, bool, bool, bool> cases[] {
        // testRunning, recording -> join link enabled, session link enabled
        { false, false, true, true },
        { false, true, true, false },
        { true, false, false, false },
    };
    for (const auto& [running, recording, joinEnabled, sessionEnabled] : cases)
    {
        m.testRunning = running;
        m.recording = recording;
        view.setModel (m);
        EXPECT_EQ (view.checkTimingButton.isEnabled(), joinEnabled);
        EXPECT_EQ (view.sessionCheckTimingButton.isEnabled(), sessionEnabled);
    }
}

TEST_F (ArtistViewModel, bandColourFollowsTheStage)
{
    auto m = test::recordingModel();
    // The palette colours are variables that usePalette can change, so the rows hold pointers and
    // the colour is read at the moment of comparison.
    const std::tuple<bool, bool, juce::Colour*> cases[] {
        { false, false, &paper::ink }, { true, false, &paper::hair }, { true, true, &paper::orange },
    };
    for (const auto& [playing, recording, colour] : cases)
    {
        m.beatPlaying = playing;
        m.recording = recording;
        view.setModel (m);
        // Below the band's text and meters, left of its buttons.
        EXPECT_TRUE (test::pixelIs (rendered(), 450, 105, *colour));
    }
}

TEST_F (ArtistViewModel, metersShowLevelsExceptAMutedMicAndTheAbsentProducer)
{
    auto m = test::recordingModel();
    // With neither playback nor recording the band has its ink colour, which the cloud check at
    // the end relies on.
    m.recording = m.beatPlaying = false;
    m.voiceLevel = 0.0f;
    m.micLevel = 0.0f;
    view.setModel (m);
    // Both levels are zero here, and this picture is the baseline for the comparisons below.
    const auto silent = rendered();

    // The producer's meter is the first left of the mute button (x 576):
    // a 54-pixel bar from 508.
    EXPECT_TRUE (test::pixelIs (silent, 510, 78, paper::meterDark));
    // The sample at x 510 is two pixels inside the bar's left end, and a full level must turn it
    // from the empty colour to the filled one.
    m.voiceLevel = 1.0f;
    view.setModel (m);
    EXPECT_TRUE (test::pixelIs (rendered(), 510, 78, paper::ground));

    // A muted artist's meter stays empty whatever the microphone does; the
    // meters' area left of the producer's bar is then as with silence.
    m.voiceLevel = 0.0f;
    // The microphone is at full level in both of the next two pictures. Only the muted flag
    // differs between them, so any difference comes from muting.
    m.micLevel = 1.0f;
    m.muted = true;
    view.setModel (m);
    const auto muted = rendered();
    m.muted = false;
    view.setModel (m);
    const auto loud = rendered();
    // Covers x 400 to 504 and so stops short of the producer's bar at 508, keeping that meter out
    // of the comparison.
    const juce::Rectangle<int> artistArea (400, 70, 105, 16);
    int differing = 0;
    for (int y = artistArea.getY(); y < artistArea.getBottom(); ++y)
        for (int x = artistArea.getX(); x < artistArea.getRight(); ++x)
        {
            EXPECT_EQ (muted.getPixelAt (x, y), silent.getPixelAt (x, y)) << x << ", " << y;
            // Counts the pixels that a live microphone changes in the same area.
            differing += loud.getPixelAt (x, y) != silent.getPixelAt (x, y) ? 1 : 0;
        }
    // Proves that the artist's meter really lies in this area. Without it, the muted comparison
    // would also pass on a stretch of empty band.
    EXPECT_GT (differing, 50);

    // In a cloud session no producer meter: the mute button is hidden, and
    // the artist's meter sits left of the record button (x 668).
    m.cloudSession = true;
    view.setModel (m);
    const auto cloud = rendered();
    // The microphone is still at full level and no longer muted. The producer's bar began 68
    // pixels left of its button (576 - 508), and the same distance from 668 puts the artist's bar
    // at 600, so 602 is again two pixels inside it. The old place at 510 shows bare band.
    EXPECT_TRUE (test::pixelIs (cloud, 510, 78, paper::ink));
    EXPECT_TRUE (test::pixelIs (cloud, 602, 78, paper::ground));
}

TEST_F (ArtistViewModel, footerMarksANotice)
{
    auto m = test::recordingModel();
    // Cleared explicitly so that the first picture has no notice, whatever the shared model starts
    // with.
    m.problem = {};
    view.setModel (m);
    EXPECT_TRUE (test::pixelIs (rendered(), 9, 560 - 18, paper::ground));

    m.problem = "Your microphone stopped.";
    view.setModel (m);
    EXPECT_TRUE (test::pixelIs (rendered(), 9, 560 - 18, paper::orange));
}

TEST_F (ArtistViewModel, tooltipsNameTheProgramOverTheWordmarkAndExplainStopInvites)
{
    auto m = test::joinModel();
    view.setModel (m);
    // The tooltip depends on where the mouse is, so the view needs a real window for its points to
    // be turned into screen positions.
    test::putOnDesktop (view);
    view.setTopLeftPosition (0, 0);

    const auto tipAt = [this] (int x, int y)
    {
        juce::Desktop::setMousePosition (view.localPointToGlobal (juce::Point<int> (x, y)));
        // Gives the mouse move time to arrive before the tooltip is read.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return view.getTooltip();
    };
    // The four points pin down the area's edges: x 199 and y 45 are still inside, while x 200 and
    // y 46 are already outside.
    EXPECT_EQ (tipAt (60, 20), "Yarrowby Artist 0.2.15");
    EXPECT_EQ (tipAt (199, 45), "Yarrowby Artist 0.2.15");
    EXPECT_EQ (tipAt (200, 20), "");
    EXPECT_EQ (tipAt (60, 46), "");
    view.removeFromDesktop();

    EXPECT_EQ (view.stopInvitesButton.getTooltip(),
               "No more invites from this producer, unless you join one of their sessions with a code again.");
}

TEST_F (ArtistViewModel, paletteSwitchRecoloursTypedText)
{
    view.setModel (test::joinModel());
    // Typed before the switch on purpose. A JUCE text editor stores a colour with the text it
    // already holds, so setting a new text colour alone would leave these letters in the old one.
    view.nameField.setText ("Mara Quinn");

    // The palette must change first, because paletteChanged makes the view take up the colours
    // that are current when it is called.
    paper::usePalette (true);
    view.paletteChanged();
    const auto image = rendered();
    // Above the field's underline, the text's stems are the dark set's ink.
    const auto textArea = view.nameField.getBounds().withTrimmedBottom (3);
    // Smoothed letter edges may not reach the full ink colour, so this allows a tolerance where
    // the background check below is made on a plain area.
    EXPECT_TRUE (test::near (test::strongestPixel (image, textArea, paper::ground), paper::ink, 40));
    EXPECT_TRUE (test::pixelIs (image, 2, 200, paper::ground));
}
} // namespace
