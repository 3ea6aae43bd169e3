#include "ui/SongSheet.h"

#include "ui/ArtistTexts.h"
#include "ui/paper/ButtonStyle.h"
#include "ui/paper/Drawing.h"
#include "ui/paper/Fonts.h"
#include "ui/paper/Palette.h"

namespace yb
{
namespace
{
constexpr int cardWidth = 520;
constexpr int textLeft = 228; // from the centre, for every line of the card
constexpr int textWidth = 456;
// A long song name is squeezed this far before it is cut.
constexpr float titleSqueeze = 0.85f;
// The body wraps onto its second line rather than squeeze its letters.
constexpr float wrapOnly = 1.0f;

const char* const placeholder = "Untitled";
} // namespace

SongSheet::SongSheet()
{
    setWantsKeyboardFocus (true);
    // The sheet lies over the whole window while the timeline below it moves:
    // every strip redrawn there would lay out and draw the card's text again.
    // Kept as an image, a strip costs a copy of the card's pixels.
    setBufferedToImage (true);

    paper::setVariant (primaryButton, paper::solid);
    paper::setVariant (secondaryButton, paper::outline);
    for (auto* button : { &primaryButton, &secondaryButton })
    {
        // Return and Escape belong to the card and its field, never to the
        // button clicked last.
        button->setWantsKeyboardFocus (false);
        button->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (*button);
    }
    primaryButton.onClick = [this] { primaryClicked(); };
    secondaryButton.onClick = [this] { secondaryClicked(); };

    songNameField.setFont (paper::sans (16.0f, paper::Weight::regular));
    songNameField.setJustification (juce::Justification::centredLeft);
    songNameField.setIndents (0, 6);
    songNameField.setInputRestrictions (60);
    songNameField.setTitle ("Song name");
    setPlaceholder();
    songNameField.onReturnKey = [this] { primaryButton.triggerClick(); };
    songNameField.onEscapeKey = [this] { secondaryButton.triggerClick(); };
    addChildComponent (songNameField);

    setVisible (false);
}

void SongSheet::setPlaceholder()
{
    songNameField.setTextToShowWhenEmpty (placeholder, paper::faint);
}

void SongSheet::paletteChanged()
{
    setPlaceholder();
    songNameField.applyColourToAllText (paper::ink, true);
    repaint();
}

void SongSheet::setModel (const ArtistModel& newModel)
{
    const auto asked = newModel.songQuestion == offering || newModel.songQuestion == naming;
    const auto m = newModel.inSession && asked ? newModel.songQuestion : (int) hidden;
    // The card shows only these; a repaint for every tick's model would
    // redraw the whole window under it twenty times a second.
    auto redraw = newModel.offeredSong != model.offeredSong || newModel.songTitle != model.songTitle
               || newModel.cloudSession != model.cloudSession;
    model = newModel;

    if (m != mode)
    {
        mode = m;
        answerGiven = false;
        redraw = true;

        primaryButton.setButtonText (mode == naming ? "Save song" : "Yes, add to it");
        secondaryButton.setButtonText (mode == naming ? "Skip" : "New song");
        songNameField.setVisible (mode == naming);
        setPlaceholder();
        if (mode == naming)
            songNameField.setText (model.songTitle, false);

        setVisible (mode != hidden);
        resized();

        if (isVisible())
        {
            toFront (false);
            // The keys go to the card, never to a control it covers.
            if (isShowing())
            {
                if (mode == naming)
                {
                    songNameField.grabKeyboardFocus();
                    songNameField.selectAll();
                }
                else
                {
                    grabKeyboardFocus();
                }
            }
        }
    }

    if (redraw && isVisible())
        repaint();
}

void SongSheet::answer (std::function<void()> fn)
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<SongSheet> (this), fn = std::move (fn)]
    {
        if (safe != nullptr)
            fn();
    });
}

void SongSheet::answerOnce (std::function<void()> fn)
{
    // A second key or click before the controller has moved on would answer
    // a question it has already left: Escape after Return would rename the
    // new song "Untitled", Return after "New song" would add to the declined
    // one.
    if (mode == hidden || answerGiven)
        return;

    answerGiven = true;
    answer (std::move (fn));
}

void SongSheet::primaryClicked()
{
    if (mode == offering)
    {
        answerOnce ([this]
        {
            if (onAddToSong)
                onAddToSong (true);
        });
    }
    else
    {
        answerOnce ([this, name = songNameField.getText()]
        {
            if (onNameSong)
                onNameSong (name);
        });
    }
}

void SongSheet::secondaryClicked()
{
    if (mode == offering)
    {
        answerOnce ([this]
        {
            if (onAddToSong)
                onAddToSong (false);
        });
    }
    else
    {
        answerOnce ([this]
        {
            if (onNameSong)
                onNameSong ({});
        });
    }
}

bool SongSheet::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey)
    {
        primaryButton.triggerClick();
        return true;
    }

    if (key == juce::KeyPress::escapeKey)
    {
        secondaryButton.triggerClick();
        return true;
    }

    return false;
}

int SongSheet::cardHeight() const
{
    return mode == naming ? 296 : 240;
}

int SongSheet::cardTop() const
{
    return getHeight() / 2 - 120 - (mode == naming ? 28 : 0);
}

void SongSheet::resized()
{
    const auto cx = getWidth() / 2;
    const auto d = cardTop();
    const auto h = cardHeight();

    primaryButton.setBounds (cx + 104, d + h - 60, 132, 36);
    secondaryButton.setBounds (primaryButton.getX() - 124, d + h - 60, 112, 36);
    songNameField.setBounds (cx - textLeft, d + 150, textWidth, 38);
}

void SongSheet::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (paper::darkMode ? 0.6f : 0.4f));

    const auto cx = getWidth() / 2;
    const auto d = cardTop();
    const auto h = cardHeight();
    const auto left = cx - textLeft;

    const juce::Rectangle<int> card (cx - cardWidth / 2, d, cardWidth, h);
    if (! g.clipRegionIntersects (card))
        return;
    g.setColour (paper::ground);
    g.fillRect (card);
    g.setColour (paper::ink);
    g.drawRect (card, 1);

    const auto isNaming = mode == naming;
    paper::caps (g, isNaming ? "New song" : "Song", { left, d + 24, textWidth, 16 }, paper::muted,
                 juce::Justification::centredLeft, 10.5f);

    g.setColour (paper::ink);
    g.setFont (paper::script (30.0f));
    g.drawFittedText (isNaming ? juce::String ("Name this song") : "Add to " + model.offeredSong + "?",
                      { left, d + 44, textWidth, 44 }, juce::Justification::centredLeft, 1, titleSqueeze);

    const juce::String what = model.cloudSession ? "beat" : "project";
    const auto body = isNaming ? "Takes from this session go in a folder with this name, in Music "
                                   + utf8 ("› Yarrowby › My Takes. ") + "Next time you record to this " + what
                                   + ", you can add to it."
                             : "You've recorded to this " + what + " before. "
                                   + "Your takes from this session go in the same folder, with the earlier ones.";
    g.setColour (paper::muted);
    g.setFont (paper::sans (13.0f, paper::Weight::regular));
    g.drawFittedText (body, { left, d + 94, textWidth, 40 }, juce::Justification::topLeft, 2, wrapOnly);

    g.setColour (paper::hair);
    g.fillRect (left, d + h - 84, textWidth, 1);
}
} // namespace yb
