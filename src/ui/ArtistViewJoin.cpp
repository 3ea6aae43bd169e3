// The join screen: its grid, its controls' places and its painting.

#include "ui/ArtistView.h"

#include <cmath>

#include "ui/ArtistTexts.h"
#include "ui/paper/ButtonStyle.h"
#include "ui/paper/Drawing.h"
#include "ui/paper/Fonts.h"
#include "ui/paper/Palette.h"

namespace yb
{
namespace
{
constexpr float capsSize = 10.5f;
// Fitted texts wrap onto their next line rather than squeeze their letters.
constexpr float wrapOnly = 1.0f;

// The fraction is cut off, so callers add 2 or 4 pixels to keep the last letter from being
// clipped.
int linkWidth (const juce::String& text)
{
    return (int) paper::linkTextWidth (text);
}

// Must use the same font as the hint and the cloud line are painted with, since hintLinksY and
// cloudLinksY rely on it to foresee whether those texts wrap.
float sansWidth (const juce::String& text)
{
    return paper::sans (12.0f, paper::Weight::regular).getStringWidthFloat (text);
}

juce::String orNone (const juce::String& value)
{
    return value.isEmpty() ? juce::String ("none") : value;
}
} // namespace

// Half of the width beyond 784 goes to each column until it reaches 500, and each column is
// centred in its side of the divider. At width 784, d is 0, the columns are 352 and 304, the
// divider is at 416, and the columns start at 32 and 448, leaving margins of 32. A narrower view
// makes d negative and shrinks both columns.
ArtistView::JoinGrid::JoinGrid (int w, int h)
{
    d = (w - initialWidth) / 2;
    leftWidth = std::min (d, 148) + 352;
    rightWidth = std::min (d, 196) + 304;
    dividerX = w / 2 + (leftWidth - rightWidth) / 2;
    leftX = (dividerX - leftWidth) / 2;
    rightX = dividerX + (w - dividerX - rightWidth) / 2;
    // Rows spread with the height, from 1.0 at 560 or less to 1.3 at 704 or more. The 471 scaled
    // units are then centred: at height 560 the top is 44.5, floored to 44.
    scale = juce::jlimit (1.0, 1.3, (h - 80) / 480.0);
    top = (int) std::floor ((h - 471 * scale) * 0.5);
}

int ArtistView::JoinGrid::row (double v) const
{
    return top + (int) std::lround (v * scale);
}

// Only the centre is scaled; the control keeps its pixel height. Row 236 with height 40 gives 44 +
// 216 = 260 at height 560, and 45 + 275 = 320 at height 680, where the scale is 1.25.
int ArtistView::JoinGrid::topFor (double v, int height) const
{
    return top + (int) std::lround (v * scale - height / 2.0);
}

// A hint wider than its column takes a second line, so the links below move down 18 units. The
// result depends on both the model and the view's size, so it has to be worked out again when
// either changes.
int ArtistView::hintLinksY() const
{
    const JoinGrid grid (getWidth(), getHeight());
    return sansWidth (headphoneHint (model).text) > std::min (grid.rightWidth, 500) ? 294 : 276;
}

// The same test for the cloud line, measured against the left column, which has a width of its
// own.
int ArtistView::cloudLinksY() const
{
    const JoinGrid grid (getWidth(), getHeight());
    return sansWidth (cloudLine (model).text) > std::min (grid.leftWidth, 500) ? 446 : 428;
}

// Places every join control, including those not to be shown now, so that updateInviteButtons can
// reveal the invite buttons later without a layout. Visibility itself is left to the caller, which
// uses the returned list.
juce::Array<juce::Component*> ArtistView::layoutJoin()
{
    const JoinGrid grid (getWidth(), getHeight());
    // Leaves 92 pixels for the Join button and a gap of 10: at the initial width the field ends at
    // 282 and the button starts at 292.
    const auto fieldWidth = grid.leftWidth - 102;
    const auto right = grid.leftX + grid.leftWidth;

    nameField.setBounds (grid.leftX, grid.topFor (164, 36), fieldWidth, 36);
    codeField.setBounds (grid.leftX, grid.topFor (236, 40), fieldWidth, 40);
    joinButton.setBounds (right - 92, grid.topFor (236, 40), 92, 40);

    // The invite box is 78 pixels high and centred on row 307. paintInviteOrProblem computes the
    // same top, and the two must change together or the buttons leave their box.
    const auto boxTop = grid.top + (int) std::lround (307 * grid.scale - 39);
    inviteJoinButton.setBounds (right - 92, boxTop + 24, 80, 30);
    notNowButton.setBounds (grid.leftX + 16, boxTop + 54, linkWidth (notNowButton.getButtonText()) + 4, 16);
    stopInvitesButton.setBounds (notNowButton.getRight() + 20, boxTop + 54,
                                 linkWidth (stopInvitesButton.getButtonText()) + 4, 16);

    // The text is set before it is measured, because the button is aligned to the column's right
    // edge and its left side follows from the width. Row 216 is that of the painted "Takes sent"
    // label.
    takeQualityButton.setButtonText (model.takesUncompressed ? "Uncompressed" : "Lossless (FLAC)");
    const auto qualityWidth = linkWidth (takeQualityButton.getButtonText());
    takeQualityButton.setBounds (grid.rightX + grid.rightWidth - qualityWidth - 2, grid.topFor (216, 18),
                                 qualityWidth + 2, 18);

    // Remembered so that setModel can tell when a new hint would move the links. The added 9 is
    // half a link's height, so at scale 1 the first link's top lies exactly on this row.
    cachedHintLinksY = hintLinksY();
    checkTimingButton.setBounds (grid.rightX, grid.topFor (cachedHintLinksY + 9, 18), 180, 18);
    audioSettingsButton.setBounds (grid.rightX, grid.topFor (cachedHintLinksY + 37, 18), 180, 18);

    accountButton.setButtonText (signedIn() ? utf8 ("Your takes →")
                                 : model.accountState == 1 ? juce::String ("Cancel")
                                                           : juce::String ("Sign in"));
    // Measured after the label is set, since "Sign out" is placed from the end of this text, with
    // 24 pixels between the two buttons.
    const auto accountWidth = linkWidth (accountButton.getButtonText());
    cachedCloudLinksY = cloudLinksY();
    const auto linksTop = grid.topFor (cachedCloudLinksY + 9, 18);
    accountButton.setBounds (grid.leftX, linksTop, accountWidth + 4, 18);
    signOutButton.setBounds (grid.leftX + accountWidth + 28, linksTop, 90, 18);

    juce::Array<juce::Component*> shown { &nameField, &codeField, &joinButton, &takeQualityButton,
                                          &checkTimingButton, &audioSettingsButton, &accountButton };
    if (signedIn())
        shown.add (&signOutButton);
    if (model.inviteFrom.isNotEmpty() && ! model.connecting)
        shown.addArray ({ &inviteJoinButton, &notNowButton, &stopInvitesButton });
    return shown;
}

// Builds its grid from the current size just as layoutJoin does, which is what keeps the painted
// labels in line with the controls.
void ArtistView::paintJoin (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const JoinGrid grid (w, h);

    paper::caps (g, model.connecting ? "Connecting..." : "Not connected", { w - 216, 0, 200, headerHeight },
                 paper::muted, juce::Justification::centredRight, capsSize);

    g.setColour (paper::ink);
    // The height h - 80 is the view less the 46 of the header and the 34 of the footer, so the
    // divider meets the footer's rule.
    g.fillRect (grid.dividerX, headerHeight, 1, h - 80);
    g.fillRect (0, h - 34, w, 1);

    paper::caps (g, "Your takes are saved on " + thisComputer() + ", whatever happens to the connection", { 16, h - 34, w - 32, 34 },
                 paper::muted, juce::Justification::centredLeft, capsSize);
    paper::caps (g, "Version " + model.version, { w - 316, h - 34, 300, 34 }, paper::faint,
                 juce::Justification::centredRight, capsSize);

    // The title grows at 80% of the grid's rate, from 34 to about 42.2 at scale 1.3. Its top is
    // raised by the rounded growth, 8 pixels there, so the extra height goes upwards and the
    // bottom edge stays clear of the label below.
    const auto s = (float) (((grid.scale - 1.0) * 0.8 + 1.0) * 34.0);
    const auto titleTop = grid.top + (int) std::lround (88 * grid.scale - 18) - (int) std::lround (s - 34.0f);
    g.setColour (paper::ink);
    g.setFont (paper::script (s));
    g.drawText ("Join a session", grid.leftX, titleTop, grid.leftWidth + 8, (int) std::lround (s + 2.0f),
                juce::Justification::centredLeft, false);

    paper::caps (g, "Your name", { grid.leftX, grid.topFor (136, 16), 300, 16 }, paper::muted,
                 juce::Justification::centredLeft, capsSize);
    paper::caps (g, "Code from your producer", { grid.leftX, grid.topFor (204, 16), 300, 16 }, paper::muted,
                 juce::Justification::centredLeft, capsSize);

    paintInviteOrProblem (g, grid);
    paintJoinRightColumn (g, grid);
    paintCloud (g, grid);
}

// An invite takes the place of a problem, as both use the same area. While connecting, the invite
// is left out and a problem, if there is one, is drawn instead.
void ArtistView::paintInviteOrProblem (juce::Graphics& g, const JoinGrid& grid)
{
    if (model.inviteFrom.isNotEmpty() && ! model.connecting)
    {
        const auto boxTop = grid.top + (int) std::lround (307 * grid.scale - 39);
        g.setColour (paper::ink);
        g.drawRect (grid.leftX, boxTop, grid.leftWidth, 78, 1);
        g.setColour (paper::orange);
        g.fillRect (grid.leftX, boxTop, 3, 78);
        paper::caps (g, "Session invite from", { grid.leftX + 16, boxTop + 12, 200, 16 }, paper::orange,
                     juce::Justification::centredLeft, capsSize);
        g.setColour (paper::ink);
        g.setFont (paper::sans (15.0f, paper::Weight::semiBold));
        // The name ends 12 pixels short of the invite's Join button, which starts 92 pixels from
        // the right edge.
        g.drawFittedText (model.inviteFrom, grid.leftX + 16, boxTop + 28, grid.leftWidth - 120, 24,
                          juce::Justification::centredLeft, 1);
        return;
    }

    if (model.problem.isEmpty())
        return;

    g.setColour (paper::orange);
    g.fillRect (grid.leftX, grid.top + (int) std::lround (285 * grid.scale - 17), 3, 34);
    g.setColour (paper::ink);
    g.setFont (paper::sans (12.5f, paper::Weight::regular));
    // The text area is 38 pixels high for two lines and centred on row 285, like the 34-pixel bar
    // beside it.
    g.drawFittedText (model.problem, grid.leftX + 10, grid.top + (int) std::lround (285 * grid.scale - 19),
                      grid.leftWidth - 10, 38, juce::Justification::centredLeft, 2, wrapOnly);
}

void ArtistView::paintJoinRightColumn (juce::Graphics& g, const JoinGrid& grid)
{
    paper::caps (g, "Before you join", { grid.rightX, grid.topFor (78, 16), 300, 16 }, paper::muted,
                 juce::Justification::centredLeft, capsSize);

    const std::pair<const char*, juce::String> rows[] {
        { "Mic", orNone (model.inputDevice) },
        { "Headphones", orNone (model.outputDevice) },
        { "Timing", orNone (model.latencyLine) },
        { "Takes sent", {} }, // its value is the take-quality button
    };
    // One centre for each entry in rows, so a new row needs one here too. They are 36 units apart,
    // so the rule drawn 18 below each centre falls midway to the next row.
    const double centres[] { 108, 144, 180, 216 };

    for (size_t i = 0; i < std::size (rows); ++i)
    {
        const auto rowTop = grid.topFor (centres[i], 36);
        g.setColour (paper::ink);
        g.setFont (paper::sans (13.0f, paper::Weight::regular));
        g.drawText (rows[i].first, grid.rightX, rowTop, 120, 36, juce::Justification::centredLeft, false);
        g.setFont (paper::mono (11.5f, paper::Weight::medium));
        g.drawText (rows[i].second, grid.rightX + 100, rowTop, grid.rightWidth - 100, 36,
                    juce::Justification::centredRight, true);

        g.setColour (paper::hair);
        g.fillRect (grid.rightX, grid.row (centres[i] + 18), grid.rightWidth, 1);
    }

    const auto hint = headphoneHint (model);
    g.setColour (hint.flagged ? paper::orange : paper::muted);
    g.setFont (paper::sans (12.0f, paper::Weight::regular));
    // Two lines fit into the 34 pixels from row 248, ending at 282 at scale 1, above the links
    // that hintLinksY then moves to 294.
    g.drawFittedText (hint.text, grid.rightX, grid.row (248), grid.rightWidth, 34, juce::Justification::topLeft, 2,
                      wrapOnly);
}

void ArtistView::paintCloud (juce::Graphics& g, const JoinGrid& grid)
{
    g.setColour (paper::hair);
    g.fillRect (grid.leftX, grid.row (358), grid.leftWidth, 1);

    paper::caps (g, cloudHeading (model), { grid.leftX, grid.topFor (382, 16), grid.leftWidth - 12, 16 },
                 paper::muted, juce::Justification::centredLeft, capsSize);

    const auto line = cloudLine (model);
    g.setColour (line.flagged ? paper::orange : paper::muted);
    g.setFont (paper::sans (12.0f, paper::Weight::regular));
    // The width and font here are those cloudLinksY assumes; a change to either must be made there
    // as well, or the account links could overlap a second line.
    g.drawFittedText (line.text, grid.leftX, grid.row (396), grid.leftWidth, 34, juce::Justification::topLeft, 2,
                      wrapOnly);
}
} // namespace yb
