// The header over both screens and the session screen: its controls' places
// and styles, the band, the meters, the mix and transport rows and the footer.

#include "ui/ArtistView.h"

#include <cmath>

#include "ui/ArtistTexts.h"
#include "ui/paper/ButtonStyle.h"
#include "ui/paper/Drawing.h"
#include "ui/paper/Fonts.h"
#include "ui/paper/Palette.h"
#include "ui/paper/Wordmark.h"

namespace yb
{
namespace
{
// The connection line and the footer are measured and drawn at this one size, so the room worked
// out for them matches what is painted.
constexpr float capsSize = 10.5f;
// Fitted texts wrap onto their next line rather than squeeze their letters.
constexpr float wrapOnly = 1.0f;

// Measures the text in capitals, since that is how it is drawn, and rounds up so that a width of
// 80.2 reserves 81 pixels.
int capsWidth (const juce::String& text, float size, float kerning)
{
    return (int) std::ceil (paper::mono (size, paper::Weight::medium)
                                .withExtraKerningFactor (kerning)
                                .getStringWidthFloat (text.toUpperCase()));
}

struct StageStyle
{
    const char* text;
    paper::Variant variant;
};

// Both style tables are indexed by takeStage(), as are the fills and text colours in paintBand, so
// a new stage needs an entry at the same place in all four.
constexpr StageStyle recordStyles[] { { "Record take", paper::onSolidOutline },
                                      { "Record take", paper::accent },
                                      { "Stop take", paper::onAccentSolid } };
constexpr StageStyle muteStyles[] { { "Mute me", paper::onSolidOutline },
                                    { "Mute me", paper::outline },
                                    { "Mute mic", paper::onAccentOutline } };
} // namespace

bool ArtistView::muteButtonShown() const
{
    // In a cloud session the button is there only while recording. layoutSession and paintMeters
    // both ask here, so the meters move up to the record button exactly when the mute button is
    // gone.
    return ! model.cloudSession || model.recording;
}

int ArtistView::connectionLeft() const
{
    // The line is right-aligned to end 116 pixels from the right edge, where the area in
    // paintSession ends too. paintHeader keeps the title and pill left of this point, so the two
    // places must change together.
    return getWidth() - capsWidth (connectionLine (model), capsSize, 0.1f) - 116;
}

juce::Array<juce::Component*> ArtistView::layoutSession()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The metronome group hangs on w2 and moves twice as fast as the window edge at first: 40
    // pixels over the initial width put it 80 further right. From 72 extra pixels on it keeps a
    // fixed distance to the edge. paintMixAndTransport repeats the sum for the labels, which would
    // drift from their controls if only one changed.
    const auto w2 = w + std::min (w - initialWidth, 72);
    const auto stage = (size_t) takeStage (model);

    recordButton.setButtonText (recordStyles[stage].text);
    paper::setVariant (recordButton, recordStyles[stage].variant);
    // Being muted outranks the stage: text and style then stay the same through a take.
    muteButton.setButtonText (model.muted ? "Unmute" : muteStyles[stage].text);
    paper::setVariant (muteButton, model.muted ? paper::chip : muteStyles[stage].variant);
    // The state only mirrors the model, so it is set without notifying listeners as a click would.
    muteButton.setToggleState (model.muted, juce::dontSendNotification);

    leaveButton.setBounds (w - 86, 8, 70, 30);
    recordButton.setBounds (w - 116, 63, 100, 30);
    muteButton.setBounds (recordButton.getX() - 92, 63, 84, 30);
    headphonesSlider.setBounds (110, 119, 110, 30);
    muteAllChip.setBounds (234, 123, 80, 22);
    metronomeChip.setBounds (w2 - 354, 123, 36, 22);
    metronomeSlider.setBounds (w2 - 308, 119, 86, 30);
    countInBox.setBounds (w2 - 218, 122, 24, 24);
    transportButton.setBounds (16, 167, 88, 30);
    sessionAudioSettingsButton.setBounds (w - 152, h - 26, 136, 18);
    sessionCheckTimingButton.setBounds (sessionAudioSettingsButton.getX() - 120, h - 26, 104, 18);

    // Heights under 483 count as 483, so the song view never gets lower than 242 pixels; in a
    // small window it runs on below instead of shrinking away.
    songView.setBounds (0, songViewTop, w, std::max (h, 483) - 241);

    juce::Array<juce::Component*> shown { &leaveButton, &recordButton, &headphonesSlider, &muteAllChip,
                                          &metronomeChip, &metronomeSlider, &countInBox, &transportButton,
                                          &sessionAudioSettingsButton, &sessionCheckTimingButton, &songView };
    if (muteButtonShown())
        shown.add (&muteButton);
    for (auto* button : { &leaveButton, &recordButton, &muteButton })
        button->repaint();
    return shown;
}

void ArtistView::paint (juce::Graphics& g)
{
    paintHeader (g);
    if (model.inSession)
        paintSession (g);
    else
        paintJoin (g);
}

void ArtistView::paintHeader (juce::Graphics& g)
{
    // This clears the whole view and not just the header, which is why paint() calls the header
    // before either screen's body.
    g.fillAll (paper::ground);
    const auto x = (int) std::ceil (paper::wordmark (g, { 16.0f, 9.0f, 200.0f, 25.0f }, paper::ink, true));

    const auto pillText = callPillText (model);
    const auto titleFont = paper::sans (14.0f, paper::Weight::regular);
    const auto title = headerTitle (model);
    const auto measured = (int) std::ceil (titleFont.getStringWidthFloat (title)) + 2;
    // A title that can't get at least the width of "Artist" is left out altogether rather than cut
    // to a few letters.
    const auto smallest = (int) std::ceil (titleFont.getStringWidthFloat ("Artist")) + 2;

    // In a session the title may reach to 16 pixels before the connection line. On the join screen
    // the limit is x + 132, which leaves 120 pixels after the 12 pixel gap, less the pill and its
    // gap when there is one.
    auto limit = model.inSession ? connectionLeft() - 16 : x + 132;
    if (pillText.isNotEmpty())
        limit -= paper::pillWidth (pillText) + 14;

    auto titleWidth = std::min (measured, limit - (x + 12));
    // An empty title measures 2 and drops out here as well.
    if (titleWidth < smallest)
        titleWidth = 0;

    if (titleWidth > 0)
    {
        g.setColour (paper::muted);
        g.setFont (titleFont);
        g.drawText (title, x + 12, 0, titleWidth, headerHeight, juce::Justification::centredLeft, true);
    }

    // The pill follows the title after the 14 pixels already taken off the limit, or takes the
    // title's place when that was dropped.
    if (pillText.isNotEmpty())
        paper::pill (g, pillText, (float) (titleWidth > 0 ? x + 12 + titleWidth + 14 : x + 12), 23.0f,
                     model.heardByProducer);

    g.setColour (paper::ink);
    g.fillRect (0, headerHeight - 1, getWidth(), 1);
}

void ArtistView::paintSession (juce::Graphics& g)
{
    const auto w = getWidth();
    paper::caps (g, connectionLine (model), { w - 516, 0, 400, headerHeight },
                 model.connectionLevel < 1 ? paper::muted : paper::orange, juce::Justification::centredRight,
                 capsSize);

    paintBand (g);
    // The meters draw in light colours on the dark band of stage 0, and their bars lie on it, so
    // they come after paintBand and are left out on the other fills.
    if (takeStage (model) == 0)
        paintMeters (g);
    paintMixAndTransport (g);
    paintFooter (g);
}

void ArtistView::paintBand (juce::Graphics& g)
{
    const auto stage = takeStage (model);
    const juce::Colour fills[] { paper::ink, paper::hair, paper::orange };
    const juce::Colour texts[] { paper::ground, paper::ink, paper::onOrange };

    g.setColour (fills[stage]);
    g.fillRect (0, headerHeight, getWidth(), 64);

    const auto band = bandTexts (model);
    g.setColour (texts[stage]);
    g.setFont (paper::sans (15.0f, paper::Weight::semiBold));
    g.drawText (band.title, 16, 59, 380, 20, juce::Justification::centredLeft, true);

    g.setColour (texts[stage].withAlpha (0.8f));
    g.setFont (band.monoSubtitle ? paper::mono (11.5f, paper::Weight::medium)
                                 : paper::sans (12.0f, paper::Weight::regular));
    g.drawText (band.subtitle, 16, 80, 380, 16, juce::Justification::centredLeft, true);
}

void ArtistView::paintMeters (juce::Graphics& g)
{
    // The meters are laid from right to left, starting at the leftmost button shown; each call
    // moves the edge on for the next.
    auto edge = muteButtonShown() ? muteButton.getX() : recordButton.getX();

    const auto meter = [&g, &edge] (const juce::String& label, float level)
    {
        g.setColour (paper::meterDark);
        g.fillRect (edge - 68, 75, 54, 6);
        g.setColour (paper::ground);
        g.fillRect ((float) (edge - 68), 75.0f, juce::jlimit (0.0f, 1.0f, level) * 54.0f, 6.0f);

        // With the edge at 500 and a label 30 wide, the bar spans 432 to 486, the label's box 394
        // to 426, and the next meter starts from 394.
        const auto m = capsWidth (label, 11.0f, 0.1f);
        paper::caps (g, label, { edge - m - 76, headerHeight, m + 2, 64 }, paper::ground,
                     juce::Justification::centredRight, 11.0f);
        edge -= m + 76;
    };

    if (! model.cloudSession)
        meter (meterLabel (model.producerName), model.voiceLevel);
    // A muted mic shows an empty bar whatever level the model still carries.
    meter ("You", model.muted ? 0.0f : model.micLevel);
}

void ArtistView::paintMixAndTransport (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto w2 = w + std::min (w - initialWidth, 72);

    g.setColour (paper::ink);
    g.fillRect (0, 110, w, 1);
    paper::caps (g, "Headphones", { 16, 111, 90, 46 }, paper::muted, juce::Justification::centredLeft, capsSize);
    g.setColour (paper::hair);
    g.fillRect (w2 - 454, 119, 1, 30);
    paper::caps (g, "Metronome", { w2 - 438, 111, 80, 46 }, paper::muted, juce::Justification::centredLeft, capsSize);
    paper::caps (g, "Count-in 1 bar", { w2 - 194, 111, 120, 46 }, paper::ink, juce::Justification::centredLeft,
                 capsSize);
    g.setColour (paper::ink);
    g.fillRect (0, 157, w, 1);

    g.setColour (paper::muted);
    g.setFont (paper::sans (11.5f, paper::Weight::regular));
    // The text ends 190 pixels from the right edge, 20 short of the tempo's box.
    g.drawText (transportLine (model), 120, 158, w - 310, 48, juce::Justification::centredLeft, true);

    // Without a tempo above zero the time signature is left out too.
    if (model.bpm > 0.0)
    {
        g.setFont (paper::mono (13.0f, paper::Weight::medium));
        g.drawText (juce::String (model.numerator) + "/" + juce::String (model.denominator), w - 46, 158, 30, 48,
                    juce::Justification::centredRight, false);
        paper::caps (g, "BPM", { w - 82, 161, 32, 48 }, paper::ink, juce::Justification::centredRight, 10.0f);
        g.setColour (paper::ink);
        g.setFont (paper::mono (22.0f, paper::Weight::semiBold));
        g.drawText (juce::String (model.bpm, 1), w - 170, 158, 86, 48, juce::Justification::centredRight, false);
    }

    g.setColour (paper::ink);
    g.fillRect (0, 206, w, 1);
    g.fillRect (0, h - 34, w, 1);
}

void ArtistView::paintFooter (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto footer = footerLine (model);
    const auto colour = footer.flagged ? paper::ink : paper::muted;

    if (footer.flagged)
    {
        g.setColour (paper::orange);
        g.fillRect (8, h - 25, 3, 16);
    }

    // The area ends at w - 284, 12 pixels before the timing button that layoutSession puts at w -
    // 272.
    const juce::Rectangle<int> area { 16, h - 34, w - 300, 34 };
    // At a width of 900 there are 600 pixels for one line; a text of 601 goes to the smaller face
    // below.
    if (capsWidth (footer.text, capsSize, 0.1f) <= area.getWidth())
    {
        paper::caps (g, footer.text, area, colour, juce::Justification::centredLeft, capsSize);
        return;
    }

    // Too long for one line of capitals: a smaller face on up to two lines.
    g.setColour (colour);
    g.setFont (paper::mono (9.5f, paper::Weight::medium).withExtraKerningFactor (0.06f));
    g.drawFittedText (footer.text.toUpperCase(), area, juce::Justification::centredLeft, 2, wrapOnly);
}
} // namespace yb
