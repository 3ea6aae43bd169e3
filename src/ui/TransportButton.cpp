/*
 * Paints a button with the usual look-and-feel background, then two pause bars while playing or a
 * play triangle otherwise, and the button text beside it.
 */
#include "ui/TransportButton.h"

#include "ui/paper/Fonts.h"
#include "ui/paper/Palette.h"

namespace yb
{
void TransportButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    getLookAndFeel().drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId),
                                           highlighted, down);

    g.setColour (isEnabled() ? paper::ink : paper::disabled);
    const auto c = (float) getHeight() / 2.0f;

    if (playing)
    {
        g.fillRect (12.0f, c - 5.0f, 2.6f, 10.0f);
        g.fillRect (18.0f, c - 5.0f, 2.6f, 10.0f);
    }
    else
    {
        juce::Path triangle;
        triangle.addTriangle (12.0f, c - 5.5f, 12.0f, c + 5.5f, 20.5f, c);
        g.fillPath (triangle);
    }

    g.setFont (paper::sans (12.5f, paper::Weight::medium));
    // Starts at 28 px to clear the icon, which reaches 20.6 px at most; text too long ends in an
    // ellipsis.
    g.drawText (getButtonText(), getLocalBounds().withTrimmedLeft (28), juce::Justification::centredLeft, true);
}
} // namespace yb
