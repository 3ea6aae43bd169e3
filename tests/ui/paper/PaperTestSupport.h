#pragma once
// Rendering helpers for the paper-look tests: paint a component or a drawing
// onto a known background and compare pixels with a little tolerance for
// antialiasing.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/paper/Palette.h"

namespace yb::test
{
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

inline ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected,
                                           int tolerance = 2)
{
    const auto actual = image.getPixelAt (x, y);
    if (near (actual, expected, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (false)
                                         << ", expected " << expected.toDisplayString (false);
}

inline juce::Image blankImage (int width, int height, juce::Colour background)
{
    juce::Image image (juce::Image::RGB, width, height, false);
    juce::Graphics (image).fillAll (background);
    return image;
}

inline juce::Image render (juce::Component& component, juce::Colour background)
{
    auto image = blankImage (component.getWidth(), component.getHeight(), background);
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

// The pixel in area that differs most from background: for text, the colour
// of its fully covered stems.
inline juce::Colour strongestPixel (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    auto best = background;
    int bestDistance = -1;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const auto d = std::abs (c.getRed() - background.getRed()) + std::abs (c.getGreen() - background.getGreen())
                         + std::abs (c.getBlue() - background.getBlue());
            if (d > bestDistance)
            {
                best = c;
                bestDistance = d;
            }
        }
    return best;
}

// Restores the light palette after each test, as the palette is global.
class PaperTest : public ::testing::Test
{
protected:
    void TearDown() override { yb::paper::usePalette (false); }
};
} // namespace yb::test
