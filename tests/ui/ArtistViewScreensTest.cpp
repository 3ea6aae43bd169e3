// Draws the artist view's two screens, light and dark, at the smallest and a
// large window size, into PNG files for a reviewer to look at:
// build/<preset>/screens/<screen>-<palette>-<width>x<height>.png. Each
// picture is then judged at places that do not depend on the fonts: the
// ground, the rules, the band and the buttons' fills, placed from the edges
// the layout works from, so a screen that lost a part, took the wrong
// palette or only stretched its smaller self fails.

#include "ArtistViewTestSupport.h"
#include "paper/PaperTestSupport.h"

namespace
{
using namespace yb;

juce::File screensFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getSiblingFile ("screens");
}

juce::File writeScreen (ArtistView& view, const juce::String& name)
{
    const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    const auto file = screensFolder().getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

ArtistModel invitedModel()
{
    auto m = test::joinModel();
    m.inviteFrom = "Dex Morgan";
    m.accountState = 0;
    return m;
}

ArtistModel stoppedModel()
{
    auto m = test::recordingModel();
    m.recording = false;
    m.beatPlaying = false;
    m.problem = {};
    m.onCall = false;
    m.micLevel = 0.6f;
    m.voiceLevel = 0.3f;
    m.takesSent = 2;
    m.voiceLine = "Voice chat starts when the producer's side is ready.";
    return m;
}

// Stopped, on a call the producer hears, just after it started.
ArtistModel callModel()
{
    auto m = stoppedModel();
    m.onCall = true;
    m.heardByProducer = true;
    m.callNotice = juce::String::fromUTF8 ("On a call with Dex Morgan: they hear you \xc2\xb7 Mute me stops that");
    m.voiceLine = "On a call with Dex Morgan. They hear you.";
    return m;
}

// Stopped and muted, while the producer plays music into the room.
ArtistModel liveMusicModel()
{
    auto m = stoppedModel();
    m.onCall = true;
    m.muted = true;
    m.voiceLine = "The producer is playing live. You can talk over it.";
    return m;
}

// The beat skipped while recording: the footer tells where, over the
// sentence about sending.
ArtistModel skippedModel()
{
    auto m = test::recordingModel();
    m.problem = {};
    m.beatSkipped = true;
    m.connectionLevel = 1;
    m.callNotice = juce::String::fromUTF8 ("The beat skipped at bar 17 \xc2\xb7 replaying the bar before");
    return m;
}

// The cloud backup at work, and a cloud that is full.
ArtistModel backingUpModel()
{
    auto m = test::joinModel();
    m.backingUp = true;
    m.cloudBackedUp = 6;
    return m;
}

ArtistModel cloudFullModel()
{
    auto m = test::joinModel();
    m.cloudFull = true;
    m.cloudUsedBytes = m.cloudQuotaBytes;
    return m;
}

// Everything long at once: a weak connection, a long name, a call and a
// problem too long for one line of capitals.
ArtistModel crowdedModel()
{
    auto m = test::recordingModel();
    m.recording = false;
    m.producerName = "Alexandra Montgomery-Fitzwilliam";
    m.connectionLevel = 3;
    m.beatDelaySeconds = 6.4;
    m.heardByProducer = true;
    m.problem = "Your microphone stopped sending sound. Check that it is plugged in, then choose it again "
                "in Mic & speakers.";
    m.loopStart = 16.0;
    m.loopLength = 16.0;
    m.numerator = 6;
    m.denominator = 8;
    return m;
}

void typeNameAndCode (ArtistView& view)
{
    view.nameField.setText ("Mara Quinn");
    view.codeField.setText ("K7PD-M2QF");
}

void leaveFieldsEmpty (ArtistView&) {}

// A place in a picture and the colour it must have there.
struct Probe
{
    juce::String what;
    int x, y;
    juce::Colour colour;
};

using Probes = std::vector<Probe>;

// The header and footer rules run from edge to edge, with ground at the
// corners, on both screens and at every size.
Probes frameProbes (int w, int h)
{
    const auto rule = ArtistView::headerHeight - 1;
    return {
        { "header's left margin", 3, ArtistView::headerHeight / 2, paper::ground },
        { "header rule at the left", 3, rule, paper::ink },
        { "header rule at the right", w - 4, rule, paper::ink },
        { "footer rule at the left", 3, h - 34, paper::ink },
        { "footer rule at the right", w - 4, h - 34, paper::ink },
        { "bottom right corner", w - 4, h - 4, paper::ground },
    };
}

// The two columns on either side of the divider, which sits where the grid
// of this size puts it, not where a stretched smaller picture would.
Probes joinProbes (const ArtistView& view, int w, int h)
{
    const ArtistView::JoinGrid grid (w, h);
    const auto rightMargin = grid.rightX + grid.rightWidth;
    return {
        { "divider under the header", grid.dividerX, ArtistView::headerHeight + 2, paper::ink },
        { "divider halfway down", grid.dividerX, h / 2, paper::ink },
        { "divider above the footer", grid.dividerX, h - 36, paper::ink },
        { "left of the divider", grid.dividerX - 4, h / 2, paper::ground },
        { "right of the divider", grid.dividerX + 4, h / 2, paper::ground },
        { "left margin", grid.leftX / 2, h / 2, paper::ground },
        { "right margin", (rightMargin + w) / 2, h / 2, paper::ground },
        { "where the session's band would be", w - 4, ArtistView::headerHeight + 20, paper::ground },
        { "under the left column", grid.leftX + 4, h - 40, paper::ground },
        { "join button's fill", view.joinButton.getX() + 4, view.joinButton.getY() + 4, paper::ink },
        { "join button beside the code field", view.codeField.getRight() + 4, view.joinButton.getY() + 4,
          paper::ground },
    };
}

Probes inviteProbes (const ArtistView& view, int w, int h)
{
    auto probes = joinProbes (view, w, h);
    probes.push_back ({ "invite's join button", view.inviteJoinButton.getX() + 4, view.inviteJoinButton.getY() + 4,
                        paper::orange });
    probes.push_back ({ "invite box's orange edge", ArtistView::JoinGrid (w, h).leftX + 1,
                        view.inviteJoinButton.getY() + 4, paper::orange });
    return probes;
}

// The band in the colour of the take's stage, the rules of the rows under it
// at their fixed heights, the controls at the right edge, and the song
// view's empty places in the body.
Probes sessionProbes (const ArtistView& view, int w, int h, juce::Colour band, juce::Colour recordFill)
{
    const auto bodyMiddle = (207 + h - 34) / 2;
    const auto& record = view.recordButton;
    return {
        { "band at the left", 3, ArtistView::headerHeight + 3, band },
        { "band at the right", w - 4, 107, band },
        { "rule under the band", 3, 110, paper::ink },
        { "rule under the band, right", w - 4, 110, paper::ink },
        { "rule under the mix row", w - 4, 157, paper::ink },
        { "rule under the transport row", w - 4, 206, paper::ink },
        { "mix row at the right", w - 4, 130, paper::ground },
        { "middle of the body", w / 2, bodyMiddle, paper::ground },
        { "body at the left", 5, 215, paper::ground },
        { "body at the bottom right", w - 5, h - 40, paper::ground },
        { "where the join screen's divider would be", ArtistView::JoinGrid (w, h).dividerX, bodyMiddle, paper::ground },
        { "leave button's outline, 16 from the right", w - 17, 23, paper::ink },
        { "inside the leave button", w - 20, 12, paper::ground },
        { "record button's fill", record.getX() + 4, record.getY() + 4, recordFill },
    };
}

::testing::AssertionResult shows (const juce::Image& image, const Probe& probe)
{
    if (auto result = test::pixelIs (image, probe.x, probe.y, probe.colour); ! result)
        return result << " (" << probe.what << ")";
    return ::testing::AssertionSuccess();
}

// The share of pixels that differ between two pictures of the same size.
double differingShare (const juce::Image& a, const juce::Image& b)
{
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return (double) differing / (a.getWidth() * a.getHeight());
}

struct Screen
{
    const char* name;
    ArtistModel (*model)();
    void (*fill) (ArtistView&);
    Probes (*probes) (const ArtistView&, int, int);
    // Where a title is drawn, and in what colour its stems must be.
    juce::Rectangle<int> (*titleArea) (int, int);
    juce::Colour (*titleColour)();
};

juce::Rectangle<int> joinTitle (int w, int h)
{
    const ArtistView::JoinGrid grid (w, h);
    return { grid.leftX, grid.row (88) - 30, grid.leftWidth, 50 };
}

juce::Rectangle<int> bandTitle (int, int) { return { 16, 59, 380, 20 }; }

juce::Colour ink() { return paper::ink; }
juce::Colour onOrange() { return paper::onOrange; }
juce::Colour ground() { return paper::ground; }

TEST (ArtistViewScreens, writesBothScreensInBothPalettesAtTwoSizes)
{
    const Screen screens[] {
        { "join", test::joinModel, typeNameAndCode, joinProbes, joinTitle, ink },
        { "session", test::recordingModel, leaveFieldsEmpty,
          [] (const ArtistView& v, int w, int h) { return sessionProbes (v, w, h, paper::orange, paper::onOrange); },
          bandTitle, onOrange },
        { "join-invite", invitedModel, leaveFieldsEmpty, inviteProbes, joinTitle, ink },
        { "session-skipped", skippedModel, leaveFieldsEmpty,
          [] (const ArtistView& v, int w, int h) { return sessionProbes (v, w, h, paper::orange, paper::onOrange); },
          bandTitle, onOrange },
        { "join-backing-up", backingUpModel, leaveFieldsEmpty, joinProbes, joinTitle, ink },
        { "join-cloud-full", cloudFullModel, leaveFieldsEmpty, joinProbes, joinTitle, ink },
        // Stopped: a dark band; the record button is an outline on it.
        { "session-stopped", stoppedModel, leaveFieldsEmpty,
          [] (const ArtistView& v, int w, int h) { return sessionProbes (v, w, h, paper::ink, paper::ink); },
          bandTitle, ground },
        // The voice chat's states on the stopped screen.
        { "session-call", callModel, leaveFieldsEmpty,
          [] (const ArtistView& v, int w, int h) { return sessionProbes (v, w, h, paper::ink, paper::ink); },
          bandTitle, ground },
        { "session-live-music", liveMusicModel, leaveFieldsEmpty,
          [] (const ArtistView& v, int w, int h) { return sessionProbes (v, w, h, paper::ink, paper::ink); },
          bandTitle, ground },
        // The beat plays, no take: a pale band and an orange record button.
        { "session-crowded", crowdedModel, leaveFieldsEmpty,
          [] (const ArtistView& v, int w, int h) { return sessionProbes (v, w, h, paper::hair, paper::orange); },
          bandTitle, ink },
    };
    const std::pair<int, int> sizes[] { { 784, 560 }, { 1600, 1000 } };

    for (const auto& screen : screens)
        for (const auto& [w, h] : sizes)
        {
            juce::Image pictures[2];

            for (const auto dark : { false, true })
            {
                const auto name = juce::String (screen.name) + (dark ? "-dark-" : "-light-") + juce::String (w)
                                + "x" + juce::String (h);
                SCOPED_TRACE (name);
                paper::usePalette (dark);
                ArtistView view;
                view.paletteChanged();
                view.setSize (w, h);
                screen.fill (view);
                view.setModel (screen.model());

                const auto file = writeScreen (view, name);
                pictures[dark] = juce::ImageFileFormat::loadFrom (file);
                ASSERT_TRUE (pictures[dark].isValid()) << file.getFullPathName();
                ASSERT_EQ (pictures[dark].getBounds(), juce::Rectangle<int> (w, h));

                for (const auto& probe : frameProbes (w, h))
                    EXPECT_TRUE (shows (pictures[dark], probe));
                for (const auto& probe : screen.probes (view, w, h))
                    EXPECT_TRUE (shows (pictures[dark], probe));

                // Some text is drawn, and in its colour; a face's exact
                // shapes are not judged.
                const auto area = screen.titleArea (w, h);
                const auto behind = pictures[dark].getPixelAt (area.getX(), area.getY());
                EXPECT_TRUE (test::near (test::strongestPixel (pictures[dark], area, behind), screen.titleColour(), 40))
                    << "title in " << screen.titleColour().toDisplayString (false);
            }

            // The ground, most of every screen, changes with the palette.
            EXPECT_GT (differingShare (pictures[0], pictures[1]), 0.6) << screen.name << " " << w << "x" << h;
        }
    paper::usePalette (false);
}
} // namespace
