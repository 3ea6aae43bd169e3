#pragma once
// The three font factories over the embedded faces. Message thread.

#include <juce_graphics/juce_graphics.h>

namespace yb::paper
{
enum class Weight
{
    regular = 0,
    medium = 1,
    semiBold = 2,
    bold = 3
};

// Sizes are point heights. The fonts keep their typeface alive, so they stay
// valid after the shared Faces is gone; holding a LookAndFeel (or a
// SharedResourcePointer<Faces>) keeps the faces from being loaded again on
// every call.

// IBM Plex Mono; there is no bold mono, so bold gives SemiBold.
juce::Font mono (float size, Weight weight);
// IBM Plex Sans in the given weight.
juce::Font sans (float size, Weight weight);
// Parisienne Regular.
juce::Font script (float size);
} // namespace yb::paper
