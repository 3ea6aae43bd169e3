/*
 * Paints the capital labels and the status pills straight from the palette globals. pillWidth and
 * pill share one font and upper-case the text alike, so a layout that reserves pillWidth gets the
 * width that pill then paints.
 */
#include "ui/paper/Drawing.h"

#include <algorithm>
#include <cmath>

#include "ui/paper/Fonts.h"
#include "ui/paper/Palette.h"

namespace yb::paper
{
namespace
{
constexpr float pillHeight = 22.0f;
constexpr float pillTextLeft = 25.0f;

juce::Font pillFont()
{
    return mono (10.0f, Weight::semiBold).withExtraKerningFactor (0.06f);
}
} // namespace

void caps (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
           juce::Colour colour, juce::Justification justification, float size)
{
    g.setColour (colour);
    g.setFont (mono (size, Weight::medium).withExtraKerningFactor (0.1f));
    g.drawText (text.toUpperCase(), area, justification, false);
}

int pillWidth (const juce::String& text)
{
    // Rounded up so that the text is not short of a fraction: 30.2 pixels of text give 31 + 36 =
    // 67.
    return (int) std::ceil (pillFont().getStringWidthFloat (text.toUpperCase())) + 36;
}

void pill (juce::Graphics& g, const juce::String& text, float x, float centreY, bool lit)
{
    const auto w = (float) pillWidth (text);
    const auto top = centreY - pillHeight * 0.5f;

    if (lit)
    {
        g.setColour (orange);
        g.fillRoundedRectangle (x, top, w, pillHeight, 11.0f);
    }
    else
    {
        g.setColour (ink);
        // The half-pixel inset keeps the one-pixel stroke, which is centred on its path, inside
        // the same rectangle that the lit pill fills.
        g.drawRoundedRectangle (x + 0.5f, top + 0.5f, std::max (0.0f, w - 1.0f), pillHeight - 1.0f,
                                10.5f, 1.0f);
    }

    g.setColour (lit ? onOrange : orange);
    // The dot spans x + 11 to x + 18, leaving 7 pixels before the text at 25.
    g.fillEllipse (x + 11.0f, centreY - 3.5f, 7.0f, 7.0f);

    g.setColour (lit ? onOrange : ink);
    g.setFont (pillFont());
    g.drawText (text.toUpperCase(), juce::Rectangle<float> (x + pillTextLeft, top, w - pillTextLeft, pillHeight),
                juce::Justification::centredLeft, false);
}
} // namespace yb::paper
