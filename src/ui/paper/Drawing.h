#pragma once
// Drawing helpers of the paper look: capital labels and status pills.
// Message thread.

#include <juce_graphics/juce_graphics.h>

namespace yb::paper
{
// Draws text upper-cased on one line in mono medium with wide spacing; views
// label their sections with it at sizes around 10.5.
void caps (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
           juce::Colour colour, juce::Justification justification, float size);

// The width of a pill for this text: the text's width plus 36 pixels
// (25 before the text for the dot, 11 after).
int pillWidth (const juce::String& text);

// A 22-pixel-high rounded status pill with its left edge at x: filled orange
// when lit, else an ink outline with an orange dot.
void pill (juce::Graphics& g, const juce::String& text, float x, float centreY, bool lit);
} // namespace yb::paper
