#pragma once
// The product's wordmark, drawn from outline paths parsed once and kept for
// the life of the process. Message thread.

#include <juce_graphics/juce_graphics.h>

namespace yb::paper
{
// Draws the word scaled to the height of area, its left edge at area's left,
// in colour; with underline, an orange swash below it (outside area).
// Returns the x of the word's right end.
float wordmark (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, bool underline);

// The word's bounds in the paths' own units.
juce::Rectangle<float> wordmarkBounds();
} // namespace yb::paper
