/*
 * Turns the variant number stored in a button's properties into the colours and font it is painted
 * with. setVariant writes the number and variantOf reads it back; buttonStyleOf switches on it and
 * takes colours from the palette globals at the time of the call. A style is a snapshot, so it has
 * to be fetched again after a palette switch or a toggle.
 */
#include "ui/paper/ButtonStyle.h"

#include "ui/paper/Fonts.h"
#include "ui/paper/Palette.h"

namespace yb::paper
{
int variantOf (const juce::Button& button)
{
    return (int) button.getProperties().getWithDefault (variantProperty, 0);
}

void setVariant (juce::Button& button, Variant variant)
{
    button.getProperties().set (variantProperty, (int) variant);
}

juce::Font linkFont()
{
    return mono (11.0f, Weight::medium).withExtraKerningFactor (0.06f);
}

float linkTextWidth (const juce::String& text)
{
    // Measured in capitals because links are painted that way; the mixed-case width would not
    // match.
    return linkFont().getStringWidthFloat (text.toUpperCase());
}

ButtonStyle buttonStyleOf (const juce::Button& button)
{
    const auto none = juce::Colours::transparentBlack;
    const auto label = sans (12.5f, Weight::medium);

    switch (variantOf (button))
    {
        case solid:           return { true, ink, ink, ground, label };
        case accent:          return { true, orange, onOrange, onOrange, label };
        case onAccentSolid:   return { true, onOrange, onOrange, orange, label };
        case onSolidOutline:  return { true, none, ground, ground, label };
        case onAccentOutline: return { true, none, onOrange, onOrange, label };
        case chip:
        {
            const auto on = button.getToggleState();
            return { true, on ? ink : none, ink, on ? ground : ink,
                     mono (10.0f, Weight::semiBold).withExtraKerningFactor (0.05f) };
        }
        case link:
        {
            // A text colour set on the button itself replaces ink, so a link can suit its
            // background.
            const auto text = button.isColourSpecified (juce::TextButton::textColourOffId)
                                  ? button.findColour (juce::TextButton::textColourOffId)
                                  : ink;
            return { false, none, none, text, linkFont() };
        }
        case outline:
        default:              return { true, none, ink, ink, label };
    }
}
} // namespace yb::paper
