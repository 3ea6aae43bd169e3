// Where the artist view puts its children on each screen, from the grid's
// rules: columns that grow to 500 pixels each, a design column 471 units high
// scaled by up to 1.3, and the session screen's fixed rows.

#include "ArtistViewTestSupport.h"

namespace
{
using namespace yb;
using Grid = ArtistView::JoinGrid;
using Rect = juce::Rectangle<int>;

struct GridCase
{
    int w, h;
    int d, leftWidth, rightWidth, dividerX, leftX, rightX;
    double scale;
    int top;
};

TEST (ArtistViewJoinGrid, followsTheWindowSize)
{
    const GridCase cases[] {
        // The smallest window: no growth, scale 1, the 471-unit column centred in 560.
        { 784, 560, 0, 352, 304, 416, 32, 448, 1.0, 44 },
        // Columns stop at 500 each; the scale stops at 1.3: floor ((1000 - 612.3) / 2).
        { 1600, 1000, 408, 500, 500, 800, 150, 950, 1.3, 193 },
        // In between: (1000 - 784) / 2 = 108 added to each; (700 - 80) / 480 = 1.2917.
        { 1000, 700, 108, 460, 412, 524, 32, 556, 620.0 / 480.0, 45 },
        // Wide but short: the scale never drops below 1, so the column overflows evenly.
        { 1200, 500, 208, 500, 500, 600, 50, 650, 1.0, 14 },
    };

    for (const auto& c : cases)
    {
        const Grid g (c.w, c.h);
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        EXPECT_EQ (g.d, c.d);
        EXPECT_EQ (g.leftWidth, c.leftWidth);
        EXPECT_EQ (g.rightWidth, c.rightWidth);
        EXPECT_EQ (g.dividerX, c.dividerX);
        EXPECT_EQ (g.leftX, c.leftX);
        EXPECT_EQ (g.rightX, c.rightX);
        EXPECT_NEAR (g.scale, c.scale, 1e-9);
        EXPECT_EQ (g.top, c.top);
    }
}

class ArtistViewLayout : public test::ArtistViewTest
{
protected:
    void show (int w, int h, const ArtistModel& m)
    {
        view.setSize (w, h);
        view.setModel (m);
    }

    std::vector<juce::Component*> visibleChildren()
    {
        std::vector<juce::Component*> shown;
        for (auto* c : view.getChildren())
            if (c->isVisible() && dynamic_cast<juce::TooltipWindow*> (c) == nullptr)
                shown.push_back (c);
        return shown;
    }

    ::testing::AssertionResult showsExactly (std::vector<juce::Component*> expected)
    {
        auto shown = visibleChildren();
        std::sort (shown.begin(), shown.end());
        std::sort (expected.begin(), expected.end());
        if (shown == expected)
            return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << "visible:";
        for (auto* c : shown)
            failure << " [" << c->getTitle() << "/" << describe (c) << "]";
        return failure;
    }

    static juce::String describe (juce::Component* c)
    {
        if (auto* b = dynamic_cast<juce::Button*> (c))
            return b->getButtonText();
        return c->getName();
    }

    std::vector<juce::Component*> joinBasics()
    {
        return { &view.nameField, &view.codeField, &view.joinButton, &view.takeQualityButton,
                 &view.checkTimingButton, &view.audioSettingsButton, &view.accountButton };
    }

    std::vector<juce::Component*> sessionAll()
    {
        return { &view.leaveButton, &view.recordButton, &view.muteButton, &view.headphonesSlider,
                 &view.muteAllChip, &view.metronomeChip, &view.metronomeSlider, &view.countInBox,
                 &view.transportButton, &view.sessionCheckTimingButton, &view.sessionAudioSettingsButton,
                 &view.songView };
    }
};

TEST_F (ArtistViewLayout, joinScreenAtTheSmallestSize)
{
    auto m = test::joinModel();
    m.inviteFrom = "Dex Morgan";
    show (784, 560, m);

    // Design rows map one to one below top 44; a control centred on row v has
    // its top at 44 + round (v - height / 2).
    EXPECT_EQ (view.nameField.getBounds(), Rect (32, 190, 250, 36));
    EXPECT_EQ (view.codeField.getBounds(), Rect (32, 260, 250, 40));
    EXPECT_EQ (view.joinButton.getBounds(), Rect (292, 260, 92, 40));

    // The invite box's top is 44 + 307 - 39 = 312.
    EXPECT_EQ (view.inviteJoinButton.getBounds(), Rect (292, 336, 80, 30));
    EXPECT_EQ (view.notNowButton.getPosition(), juce::Point<int> (48, 366));
    EXPECT_EQ (view.notNowButton.getHeight(), 16);
    EXPECT_EQ (view.stopInvitesButton.getX(), view.notNowButton.getRight() + 20);
    EXPECT_EQ (view.stopInvitesButton.getY(), 366);

    // Right-aligned to the right column's edge (448 + 304), centred on row 216.
    EXPECT_EQ (view.takeQualityButton.getRight(), 752);
    EXPECT_EQ (view.takeQualityButton.getY(), 251);
    EXPECT_EQ (view.takeQualityButton.getHeight(), 18);

    // At 304 pixels the hint wraps, so the links sit at rows 303 and 331.
    EXPECT_EQ (view.checkTimingButton.getBounds(), Rect (448, 338, 180, 18));
    EXPECT_EQ (view.audioSettingsButton.getBounds(), Rect (448, 366, 180, 18));

    // A one-line cloud sentence: the account links are centred on row 437.
    EXPECT_EQ (view.accountButton.getPosition(), juce::Point<int> (32, 472));
    EXPECT_EQ (view.accountButton.getHeight(), 18);
    // Sign out starts 28 after the measured account text, which is 4 narrower
    // than its button.
    EXPECT_EQ (view.signOutButton.getX() - view.accountButton.getRight(), 24);
    EXPECT_EQ (view.signOutButton.getY(), 472);
    EXPECT_EQ (view.signOutButton.getWidth(), 90);
}

TEST_F (ArtistViewLayout, joinScreenAtALargeSize)
{
    auto m = test::joinModel();
    m.inviteFrom = "Dex Morgan";
    show (1600, 1000, m);

    // top 193, scale 1.3: row 164 - 18 -> 195.2, row 236 - 20 -> 286.8.
    EXPECT_EQ (view.nameField.getBounds(), Rect (150, 388, 398, 36));
    EXPECT_EQ (view.codeField.getBounds(), Rect (150, 480, 398, 40));
    EXPECT_EQ (view.joinButton.getBounds(), Rect (558, 480, 92, 40));

    // Invite box top 193 + round (399.1 - 39) = 553.
    EXPECT_EQ (view.inviteJoinButton.getBounds(), Rect (558, 577, 80, 30));
    EXPECT_EQ (view.notNowButton.getPosition(), juce::Point<int> (166, 607));

    EXPECT_EQ (view.takeQualityButton.getRight(), 1450);
    EXPECT_EQ (view.takeQualityButton.getY(), 193 + 272); // round (216 * 1.3 - 9) = 272

    // At 500 pixels the wired-headphones hint fits one line: links on rows 285 and 313.
    EXPECT_EQ (view.checkTimingButton.getBounds(), Rect (950, 193 + 362, 180, 18));
    EXPECT_EQ (view.audioSettingsButton.getBounds(), Rect (950, 193 + 398, 180, 18));
    EXPECT_EQ (view.accountButton.getPosition(), juce::Point<int> (150, 193 + 559)); // round (437 * 1.3 - 9)
}

TEST_F (ArtistViewLayout, aWrappingHintMovesTheLinksDownEighteenUnits)
{
    auto m = test::joinModel();
    show (1600, 1000, m);
    const auto oneLine = view.checkTimingButton.getY();

    m.bluetooth = true; // the longer warning wraps even at 500 pixels
    view.setModel (m);
    EXPECT_EQ (view.checkTimingButton.getY(), 193 + 385); // round (303 * 1.3 - 9)
    EXPECT_EQ (view.audioSettingsButton.getY(), 193 + 421);
    EXPECT_EQ (oneLine, 193 + 362);
}

TEST_F (ArtistViewLayout, aWrappingCloudSentenceMovesTheAccountLinksDown)
{
    auto m = test::joinModel();
    m.accountState = 0;
    m.accountMessage = "Signed out.";
    show (784, 560, m);
    EXPECT_EQ (view.accountButton.getY(), 44 + 428);

    // Only the sentence changes, so the cached link row is what notices.
    m.accountMessage = "The sign-in code ran out before you finished in the browser. Try signing in again.";
    view.setModel (m);
    EXPECT_EQ (view.accountButton.getY(), 44 + 446);
}

TEST_F (ArtistViewLayout, joinScreenShowsItsControlsByState)
{
    auto m = test::joinModel();
    m.accountState = 0;
    show (784, 560, m);
    EXPECT_TRUE (showsExactly (joinBasics()));

    m.accountState = 3;
    view.setModel (m);
    auto signedIn = joinBasics();
    signedIn.push_back (&view.signOutButton);
    EXPECT_TRUE (showsExactly (signedIn));

    m.inviteFrom = "Dex Morgan";
    view.setModel (m);
    auto invited = signedIn;
    invited.insert (invited.end(), { &view.inviteJoinButton, &view.notNowButton, &view.stopInvitesButton });
    EXPECT_TRUE (showsExactly (invited));

    // While connecting the invite is not offered.
    m.connecting = true;
    view.setModel (m);
    EXPECT_TRUE (showsExactly (signedIn));
}

TEST_F (ArtistViewLayout, sessionScreenAtTheSmallestSize)
{
    show (784, 560, test::recordingModel());

    const std::pair<juce::Component*, Rect> expected[] {
        { &view.leaveButton, { 698, 8, 70, 30 } },
        { &view.recordButton, { 668, 63, 100, 30 } },
        { &view.muteButton, { 576, 63, 84, 30 } },
        { &view.headphonesSlider, { 110, 119, 110, 30 } },
        { &view.muteAllChip, { 234, 123, 80, 22 } },
        { &view.metronomeChip, { 430, 123, 36, 22 } },
        { &view.metronomeSlider, { 476, 119, 86, 30 } },
        { &view.countInBox, { 566, 122, 24, 24 } },
        { &view.transportButton, { 16, 167, 88, 30 } },
        { &view.sessionAudioSettingsButton, { 632, 534, 136, 18 } },
        { &view.sessionCheckTimingButton, { 512, 534, 104, 18 } },
        { &view.songView, { 0, 207, 784, 319 } },
    };
    for (const auto& [child, bounds] : expected)
        EXPECT_EQ (child->getBounds(), bounds) << describe (child);

    EXPECT_TRUE (showsExactly (sessionAll()));
}

TEST_F (ArtistViewLayout, sessionScreenAtALargeSizeMovesTheMetronomeGroupRight)
{
    // W2 = 1600 + min (816, 72) = 1672.
    show (1600, 1000, test::recordingModel());

    const std::pair<juce::Component*, Rect> expected[] {
        { &view.leaveButton, { 1514, 8, 70, 30 } },
        { &view.recordButton, { 1484, 63, 100, 30 } },
        { &view.muteButton, { 1392, 63, 84, 30 } },
        { &view.headphonesSlider, { 110, 119, 110, 30 } },
        { &view.metronomeChip, { 1318, 123, 36, 22 } },
        { &view.metronomeSlider, { 1364, 119, 86, 30 } },
        { &view.countInBox, { 1454, 122, 24, 24 } },
        { &view.sessionAudioSettingsButton, { 1448, 974, 136, 18 } },
        { &view.sessionCheckTimingButton, { 1328, 974, 104, 18 } },
    };
    for (const auto& [child, bounds] : expected)
        EXPECT_EQ (child->getBounds(), bounds) << describe (child);
}

TEST_F (ArtistViewLayout, cloudSessionShowsTheMuteButtonOnlyWhileRecording)
{
    auto m = test::recordingModel();
    m.cloudSession = true;
    m.recording = false;
    show (784, 560, m);
    auto withoutMute = sessionAll();
    withoutMute.erase (std::find (withoutMute.begin(), withoutMute.end(), &view.muteButton));
    EXPECT_TRUE (showsExactly (withoutMute));

    m.recording = true;
    view.setModel (m);
    EXPECT_TRUE (showsExactly (sessionAll()));
}

TEST_F (ArtistViewLayout, switchingScreensSwapsTheChildren)
{
    auto m = test::recordingModel();
    show (784, 560, m);
    m.inSession = false;
    m.accountState = 0;
    view.setModel (m);
    EXPECT_TRUE (showsExactly (joinBasics()));

    m.inSession = true;
    view.setModel (m);
    EXPECT_TRUE (showsExactly (sessionAll()));
}
} // namespace
