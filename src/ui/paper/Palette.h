#pragma once
// The paper palette: ten colours with a light and a dark set. Message thread
// only: the globals are plain values, rewritten only by usePalette().

#include <juce_graphics/juce_graphics.h>

namespace yb::paper
{
// Paper background of windows, views and sheets; text on ink boxes.
extern juce::Colour ground;
// Main text, one-pixel outlines and rules, solid buttons.
extern juce::Colour ink;
// Secondary text.
extern juce::Colour muted;
// Placeholders, tertiary text.
extern juce::Colour faint;
// Hairline dividers and grid lines, the idle tick colour.
extern juce::Colour hair;
// Lane fill.
extern juce::Colour track;
// Text and outlines of disabled controls.
extern juce::Colour disabled;
// Empty part of the level meters drawn on the ink band.
extern juce::Colour meterDark;
// The accent: recording, keyboard focus, lit pills, start markers, warnings.
extern juce::Colour orange;
// Text and marks drawn on orange.
extern juce::Colour onOrange;

// True while the dark set is active; translucent overlays depend on it.
extern bool darkMode;

// Switches to the dark or the light set. orange and onOrange are the same in
// both, so only the other eight change. The look-and-feels copy the palette
// in applyPalette(), which the caller runs afterwards.
void usePalette (bool dark);
} // namespace yb::paper
