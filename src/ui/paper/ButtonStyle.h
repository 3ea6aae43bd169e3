#pragma once
// The text-button styles, chosen per button by its "paperVariant" component
// property. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace yb::paper
{
enum Variant : int
{
    outline = 0,
    solid = 1,
    accent = 2,
    onAccentSolid = 3,    // on an orange area
    onSolidOutline = 4,   // on an ink area
    chip = 5,             // filled while its toggle state is on
    link = 6,             // underlined capitals, no box
    onAccentOutline = 7   // on an orange area
};

inline const juce::Identifier variantProperty { "paperVariant" };

// The button's paperVariant property, 0 (outline) when it has none.
int variantOf (const juce::Button& button);
void setVariant (juce::Button& button, Variant variant);

// How one button looks in its style and toggle state, in the current palette.
struct ButtonStyle
{
    bool hasBox = true;
    juce::Colour fill;       // transparent for no fill
    juce::Colour outline;
    juce::Colour text;
    juce::Font font;
};

ButtonStyle buttonStyleOf (const juce::Button& button);

// The link style's face, and the width of a text as a link draws it (in
// capitals), for laying out links beside other content.
juce::Font linkFont();
float linkTextWidth (const juce::String& text);
} // namespace yb::paper
