/*
 * Runs the timing check as four steps, drawn as a card in the middle of a dimmed view. The step
 * changes in show() alone, which also sets the buttons' texts, visibility and places to suit.
 * Clicks and the Return key end up in primaryClicked and secondaryClicked, which start the test,
 * stop it or close the sheet through the callbacks. The result comes back through setModel, which
 * moves a running step on to done or failed. The chosen method, click or clap, is carried through
 * the steps and picks the texts, dots and labels that paint() draws.
 */
#include "ui/LatencySheet.h"

#include <cmath>

#include "ui/paper/ButtonStyle.h"
#include "ui/paper/Drawing.h"
#include "ui/paper/Fonts.h"
#include "ui/paper/Palette.h"
#include "ui/Raise.h"

namespace yb
{
namespace
{
constexpr float lineSpacing = 3.0f;
constexpr float bodySize = 13.0f;
constexpr int columnLeft = 308;  // from the card's left edge
constexpr int columnTop = 112;
// 308 + 300 is 608, which leaves the same 32 pixels at the card's right edge as at its left.
constexpr int columnWidth = 300;
// The beep counts set the dots and the "of" number in paintRunning, while the texts below and in
// progressLine spell them out in words; a change needs both.
constexpr int clickTestBeeps = 6;
constexpr int clapBeeps = 8;
constexpr int beatFindingClaps = 2;

// The painting goes through all three steps and tips, so each entry has to be filled.
struct Method
{
    const char* paragraph;
    const char* steps[3];
    const char* failure;
    const char* tips[3];
};

const Method clickMethod {
    "Your computer delays sound a little on the way to your headphones and back from the mic. Yarrowby measures "
    "that delay once, so your takes land right on the beat.",
    { "Turn your headphones up to a normal level.", "Hold an earcup or earbud right against the mic.",
      "Stay quiet for the six clicks, about 4 seconds." },
    "The mic didn't hear the clicks clearly, so nothing was changed.",
    { "Turn your headphones up.", "Press the earcup or earbud right against the mic.",
      "Check the right mic is picked in Mic & speakers." },
};

const Method clapMethod {
    "Earbuds are too quiet for the mic to hear, so you make the sound instead. Clap on each click you hear, and "
    "Yarrowby measures how late your claps arrive.",
    { "Keep your headphones on at a normal level.", "Clap sharply, right on each click.",
      "Eight clicks, about 6 seconds. The first two are for finding the beat." },
    "The mic didn't catch your claps clearly, so nothing was changed.",
    { "Clap louder, close to the mic.", "Clap right on each click, not between.",
      "Check the right mic is picked in Mic & speakers." },
};

// Paragraphs and the marks beside them take their font from here, so that firstLineHeight fits the
// text really drawn.
juce::Font body()
{
    return paper::sans (bodySize, paper::Weight::regular);
}

// Lays the text out as a paragraph at (x, y) of the given width and returns
// its bottom, where the next item goes.
float paragraph (juce::Graphics& g, const juce::String& text, float x, float y, float width, juce::Colour colour)
{
    juce::AttributedString attributed;
    attributed.setText (text);
    attributed.setFont (body());
    attributed.setColour (colour);
    attributed.setLineSpacing (lineSpacing);
    attributed.setJustification (juce::Justification::topLeft);
    attributed.setWordWrap (juce::AttributedString::byWord);

    juce::TextLayout layout;
    // The height is known only once the text has been wrapped to the width, so the layout is made
    // before it is drawn or measured.
    layout.createLayout (attributed, width);
    layout.draw (g, { x, y, width, layout.getHeight() });
    return y + layout.getHeight();
}

// The height of the first line of body text, for marks that sit beside it.
float firstLineHeight()
{
    return body().getHeight();
}
} // namespace

LatencySheet::LatencySheet()
{
    paper::setVariant (primary, paper::solid);
    paper::setVariant (clapInstead, paper::link);

    primary.onClick = [this] { primaryClicked(); };
    secondary.onClick = [this] { secondaryClicked(); };
    // This goes back to the intro for clapping instead of starting at once, so that the new
    // instructions are read first.
    clapInstead.onClick = [this] { show (intro, true); };

    // The sheet keeps the keyboard focus, so that Return and Escape are its own.
    for (auto* button : { &primary, &secondary, &clapInstead })
    {
        button->setWantsKeyboardFocus (false);
        addAndMakeVisible (*button);
    }
    clapInstead.setVisible (false);

    setWantsKeyboardFocus (true);
    show (intro, false);
}

void LatencySheet::show (Step newStep, bool clapAlong)
{
    step = newStep;
    claps = clapAlong;
    // Each run must see its own test running. A flag left over from the last run would let the
    // first model without a running test end the new one at once.
    sawRunning = false;

    primary.setVisible (step != running);
    // Clapping is offered only after the click test failed; when clapping itself failed there is
    // no other method left.
    clapInstead.setVisible (step == failed && ! claps);

    // Both tables follow the order of Step. The empty text belongs to the running step, where the
    // primary button is hidden.
    static const char* const primaryTexts[] { "Start test", "", "Done", "Try again" };
    static const char* const secondaryTexts[] { "Cancel", "Stop", "Run again", "Cancel" };
    primary.setButtonText (primaryTexts[step]);
    secondary.setButtonText (secondaryTexts[step]);

    // The secondary button's place depends on whether the primary one is visible, so the layout
    // has to follow the visibility set above.
    resized();
    repaint();
}

void LatencySheet::setModel (const ArtistModel& newModel)
{
    // The sheet shows only these; a repaint for every tick's model would
    // redraw the whole window under it twenty times a second.
    const auto redraw = newModel.inputDevice != model.inputDevice || newModel.outputDevice != model.outputDevice
                     || newModel.latencyCaps != model.latencyCaps || newModel.testClick != model.testClick
                     || newModel.testRunning != model.testRunning || newModel.timingFailed != model.timingFailed;
    // The comparison above needs the old values, so the model is replaced only after it.
    model = newModel;

    // After a start, models without a running test and without a failure change nothing. Once one
    // shows the test running, the next without it gives done or failed.
    if (step == running)
    {
        if (model.testRunning)
            sawRunning = true;
        // A start the controller refused shows the failure without the test
        // ever running; the start has just cleared any earlier failure, so
        // it can only be this one.
        else if (sawRunning || model.timingFailed)
            show (model.timingFailed ? failed : done, claps);
    }

    // A hidden sheet still follows the model but asks for no repaint.
    if (redraw && isVisible())
        repaint();
}

// Intro and failed both start a test here, the latter with the same method again. The running step
// doesn't get here, as its button is hidden and Return checks for that.
void LatencySheet::primaryClicked()
{
    if (step == done)
        close();
    else
        start();
}

void LatencySheet::secondaryClicked()
{
    if (step == done)
    {
        start();
        return;
    }

    // Stopping closes the sheet without waiting for the model to confirm. The step stays running
    // meanwhile, so a later model can still move it on out of sight.
    if (step == running)
        raise (onStop);
    close();
}

void LatencySheet::start()
{
    // The step changes before the callback is raised: if onStart brings a new model right away,
    // setModel must already find the running step, and a later show() would wipe what it noted.
    show (running, claps);
    raise (onStart, claps);
}

void LatencySheet::close()
{
    setVisible (false);
    // The sheet held the keyboard focus, so it hands it back to the view below. The check is there
    // because JUCE expects a component to be showing when it grabs the focus.
    if (auto* parent = getParentComponent())
        if (parent->isShowing())
            parent->grabKeyboardFocus();
}

// Both keys count as used even when they do nothing, so they don't travel on to the parent. While
// the test runs, Escape does not close the sheet and Return has no button to press.
bool LatencySheet::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        if (step != running)
            close();
        return true;
    }

    if (key == juce::KeyPress::returnKey)
    {
        if (primary.isVisible())
            primaryClicked();
        return true;
    }
    return false;
}

juce::String LatencySheet::headline() const
{
    // Clapping has its own headline only before and during the test; the results share theirs with
    // the click test.
    if (claps && step == intro)
        return "Clap along";
    if (claps && step == running)
        return "Clap on each click";

    static const char* const headlines[] { "Line up your takes", "Listening...", "All set", "Didn't catch that" };
    return headlines[step];
}

juce::String LatencySheet::progressLine() const
{
    if (! claps)
        return "Keep it against the mic for all six clicks.";
    // With two claps for finding the beat, counts 0 to 2 show the first sentence and 3 onwards the
    // second.
    return model.testClick < beatFindingClaps + 1 ? "Find the beat: these two don't count."
                                                  : "Keep clapping on every click.";
}

juce::Rectangle<int> LatencySheet::card() const
{
    return getLocalBounds().withSizeKeepingCentre (cardWidth, cardHeight);
}

void LatencySheet::resized()
{
    // card() is centred on the same point, so these offsets keep the buttons on it. Its edges lie
    // 320 to either side and 210 below, which puts the buttons' bottom at 186, 24 above the
    // card's.
    const auto centre = getLocalBounds().getCentre();
    const int buttonsY = centre.y + 150;

    primary.setBounds (centre.x + 164, buttonsY, 132, 36);
    clapInstead.setBounds (centre.x - 288, buttonsY, 180, 36);

    // With the primary button shown, the secondary one ends 152 right of the centre; without it,
    // it moves into the corner and ends at 296.
    const int secondaryRight = primary.isVisible() ? primary.getX() - 12 : centre.x + 296;
    secondary.setBounds (secondaryRight - 112, buttonsY, 112, 36);
}

void LatencySheet::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (paper::darkMode ? 0.6f : 0.4f));

    const auto box = card();
    g.setColour (paper::ground);
    g.fillRect (box);
    g.setColour (paper::ink);
    g.drawRect (box, 1);

    const int x = box.getX();
    const int y = box.getY();

    paper::caps (g, "Timing check", { x + 32, y + 24, 300, 16 }, paper::muted, juce::Justification::centredLeft,
                 10.5f);

    g.setColour (paper::ink);
    g.setFont (paper::script (32.0f));
    g.drawText (headline(), x + 32, y + 44, 480, 44, juce::Justification::centredLeft, false);

    paintPicture (g, { (float) x + 32.0f, (float) y + 116.0f });
    paintTimeline (g, { x + 32, y + 262 });

    const juce::Point<int> column { x + columnLeft, y + columnTop };
    switch (step)
    {
        case intro:   paintIntro (g, column); break;
        case running: paintRunning (g, column); break;
        case done:    paintDone (g, column); break;
        case failed:  paintFailed (g, column); break;
    }

    g.setColour (paper::hair);
    g.fillRect (x + 32, y + 336, 576, 1);
}

void LatencySheet::paintPicture (juce::Graphics& g, juce::Point<float> at) const
{
    const auto px = at.x;
    const auto py = at.y;
    const juce::PathStrokeType line (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // The headphones: the band coming down to the earcup, and the cable
    // leaving it.
    g.setColour (paper::ink);
    juce::Path band;
    band.startNewSubPath (px + 16.0f, py + 44.0f);
    band.cubicTo (px + 16.0f, py + 4.0f, px + 66.0f, py + 0.0f, px + 74.0f, py + 30.0f);
    g.strokePath (band, line);
    g.fillRoundedRectangle (px + 62.0f, py + 30.0f, 22.0f, 56.0f, 7.0f);
    g.fillRect (px + 58.0f, py + 40.0f, 4.0f, 36.0f);

    juce::Path cable;
    cable.startNewSubPath (px + 73.0f, py + 86.0f);
    cable.cubicTo (px + 73.0f, py + 114.0f, px + 22.0f, py + 98.0f, px + 16.0f, py + 124.0f);
    g.strokePath (cable, line);

    // What the earcup plays, on its way to the mic.
    const juce::Point<float> source { px + 90.0f, py + 58.0f };
    g.setColour (paper::orange);
    for (const float radius : { 12.0f, 21.0f, 30.0f })
    {
        juce::Path arc;
        // JUCE counts the angles clockwise from the top, so this range lies evenly around a
        // quarter turn and the arcs open to the right, towards the mic.
        arc.addCentredArc (source.x, source.y, radius, radius, 0.0f, 1.0208f, 2.1208f, true);
        g.strokePath (arc, line);
    }

    // The microphone: its head with three grille bars, the holder and the stand.
    g.setColour (paper::ink);
    const juce::Rectangle<float> head { px + 150.0f, py + 28.0f, 30.0f, 54.0f };
    // The outline is centred on its rectangle's edge, so shrinking by one pixel keeps the two
    // pixel line within the head.
    g.drawRoundedRectangle (head.reduced (1.0f), 14.0f, 2.0f);
    for (int bar = 0; bar < 3; ++bar)
    {
        const auto barY = head.getY() + 14.0f + (float) bar * 9.0f;
        g.drawLine (head.getX() + 8.0f, barY, head.getRight() - 8.0f, barY, 2.0f);
    }

    juce::Path holder;
    holder.startNewSubPath (head.getX() - 8.0f, head.getCentreY() + 4.0f);
    holder.cubicTo (head.getX() - 8.0f, head.getBottom() + 18.0f, head.getRight() + 8.0f, head.getBottom() + 18.0f,
                    head.getRight() + 8.0f, head.getCentreY() + 4.0f);
    g.strokePath (holder, line);

    const auto standX = head.getCentreX();
    g.drawLine (standX, head.getBottom() + 13.0f, standX, py + 130.0f, 2.0f);
    g.drawLine (standX - 20.0f, py + 131.0f, standX + 20.0f, py + 131.0f, 2.0f);
}

// The drawing is a fixed sketch: the marks stay about 146 pixels apart whatever the delay is. Only
// the label under the bracket turns into the measured value in the done step.
void LatencySheet::paintTimeline (juce::Graphics& g, juce::Point<int> at) const
{
    const int tx = at.x;
    const int ty = at.y;

    paper::caps (g, "Click played", { tx, ty, 120, 14 }, paper::muted, juce::Justification::centredLeft, 9.5f);
    paper::caps (g, claps ? "Your clap" : "Heard", { tx + 96, ty, 100, 14 }, paper::orange,
                 juce::Justification::centredRight, 9.5f);

    g.setColour (paper::hair);
    g.fillRect (tx, ty + 30, 236, 1);

    g.setColour (paper::ink);
    g.fillRect (tx + 29, ty + 22, 2, 16);
    g.setColour (paper::orange);
    g.fillRect (tx + 175, ty + 22, 3, 16);

    // The bracket between what was played and what came back.
    g.setColour (paper::muted);
    g.fillRect (tx + 30, ty + 44, 146, 1);
    g.fillRect (tx + 30, ty + 36, 1, 9);
    g.fillRect (tx + 175, ty + 36, 1, 9);

    paper::caps (g, step == done ? model.latencyCaps : juce::String ("The delay"), { tx + 30, ty + 50, 146, 16 },
                 paper::ink, juce::Justification::centred, 10.0f);
}

void LatencySheet::paintIntro (juce::Graphics& g, juce::Point<int> column) const
{
    const auto& method = claps ? clapMethod : clickMethod;
    const auto x = (float) column.x;
    auto y = paragraph (g, method.paragraph, x, (float) column.y, (float) columnWidth, paper::muted) + 18.0f;

    for (int i = 0; i < 3; ++i)
    {
        paper::caps (g, juce::String (i + 1), { column.x, (int) y, 20, (int) firstLineHeight() }, paper::orange,
                     juce::Justification::centredLeft, 11.5f);
        // Each step starts below the bottom of the one before, so a wrapped text pushes the rest
        // down. The indent of 22 and the width of 278 fill the column's 300.
        y = paragraph (g, method.steps[i], x + 22.0f, y, 278.0f, paper::ink) + 10.0f;
    }
}

void LatencySheet::paintRunning (juce::Graphics& g, juce::Point<int> column) const
{
    const auto lineBottom = paragraph (g, progressLine(), (float) column.x, (float) column.y, (float) columnWidth,
                                       paper::ink);

    const int beeps = claps ? clapBeeps : clickTestBeeps;
    const float spacing = claps ? 24.0f : 26.0f;
    const float dotsY = lineBottom + 26.0f;
    for (int i = 0; i < beeps; ++i)
    {
        const auto centre = juce::Point<float> ((float) column.x + 7.0f + spacing * (float) i, dotsY);
        // A count of 3 fills dots 0 to 2. When clapping, the first two are muted and the third is
        // the first in orange.
        if (i < model.testClick)
        {
            g.setColour (claps && i < beatFindingClaps ? paper::muted : paper::orange);
            g.fillEllipse (juce::Rectangle<float> (14.0f, 14.0f).withCentre (centre));
        }
        else
        {
            g.setColour (paper::hair);
            g.drawEllipse (juce::Rectangle<float> (12.5f, 12.5f).withCentre (centre), 1.0f);
        }
    }

    // Before the first click the count is 0, which reads as "Click 1" while no dot is filled yet.
    paper::caps (g, "Click " + juce::String (juce::jmax (1, model.testClick)) + " of " + juce::String (beeps),
                 { column.x, (int) (lineBottom + 52.0f), columnWidth, 16 }, paper::muted,
                 juce::Justification::centredLeft, 10.5f);
}

void LatencySheet::paintDone (juce::Graphics& g, juce::Point<int> column) const
{
    // The large figure and its text have fixed heights on the card, so they are placed from its
    // top and only take their left edge from the column.
    const auto y = card().getY();
    g.setColour (paper::ink);
    g.setFont (paper::mono (34.0f, paper::Weight::bold));
    g.drawText (model.latencyCaps.toLowerCase(), column.x, y + 106, columnWidth, 48, juce::Justification::centredLeft,
                false);

    paragraph (g, "Measured and saved for " + model.inputDevice + " with " + model.outputDevice
                      + ". Run it again if you change your mic or headphones.",
               (float) column.x, (float) (y + 164), (float) columnWidth, paper::muted);
}

void LatencySheet::paintFailed (juce::Graphics& g, juce::Point<int> column) const
{
    const auto& method = claps ? clapMethod : clickMethod;
    auto y = paragraph (g, method.failure, (float) column.x, (float) column.y, (float) columnWidth, paper::ink)
             + 18.0f;

    for (const auto* tip : method.tips)
    {
        g.setColour (paper::orange);
        // The dash sits at the middle of the tip's first line: for y = 100 and a line height of 16
        // it covers 107 to 109.
        g.fillRect (column.x, (int) std::round (y + firstLineHeight() * 0.5f) - 1, 8, 2);
        y = paragraph (g, tip, (float) column.x + 20.0f, y, 280.0f, paper::muted) + 10.0f;
    }
}
} // namespace yb
