/*
 * Measures and paints pills, upper-cased text and the wordmark, then reads pixels back from small
 * in-memory images. A drawing test fills a blank image with a background colour, lets a paper
 * function paint on it through a juce::Graphics, and compares chosen pixels with palette colours
 * within a tolerance. The coordinates follow from the position passed in plus fixed insets.
 * Expected widths are measured with the faces the drawing uses, so the fixture keeps those loaded,
 * and firstMarkedColumn finds where a text or shape begins.
 */
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/paper/Drawing.h"
#include "ui/paper/Faces.h"
#include "ui/paper/Fonts.h"
#include "ui/paper/Palette.h"
#include "ui/paper/Wordmark.h"
#include "PaperTestSupport.h"

namespace
{
namespace paper = yb::paper;
using yb::test::pixelIs;

class PaperDrawing : public yb::test::PaperTest
{
protected:
    // Keeps the faces loaded across the factories' calls.
    juce::SharedResourcePointer<paper::Faces> faces;
};

// The first column at or right of fromX, within rows top..bottom, whose
// pixels differ from the background.
int firstMarkedColumn (const juce::Image& image, int fromX, int top, int bottom, juce::Colour background)
{
    // Columns form the outer loop, so the first hit is the leftmost mark whatever its row. Pixels
    // within a tolerance of 8 count as background.
    for (int x = fromX; x < image.getWidth(); ++x)
        for (int y = top; y < bottom; ++y)
            if (! yb::test::near (image.getPixelAt (x, y), background, 8))
                return x;
    // Callers expect a column of 20 or more, so -1 makes their checks fail when nothing was drawn.
    return -1;
}
} // namespace

TEST_F (PaperDrawing, PillIsItsTextPlusThirtySixPixels)
{
    const auto font = paper::mono (10.0f, paper::Weight::semiBold).withExtraKerningFactor (0.06f);
    int previous = 0;
    // The texts must stay ordered by growing width, since each pill has to be wider than the one
    // before. The empty text comes first and beats the starting 0 with its bare 36 pixels.
    for (const auto* text : { "", "on", "Live", "connecting", "producer is here" })
    {
        SCOPED_TRACE (text);
        // The text width is rounded up before the padding is added: 20.3 pixels of text would give
        // 21 + 36 = 57.
        const auto expected = (int) std::ceil (font.getStringWidthFloat (juce::String (text).toUpperCase())) + 36;
        EXPECT_EQ (paper::pillWidth (text), expected);
        EXPECT_GT (paper::pillWidth (text), previous);
        previous = paper::pillWidth (text);
    }
    EXPECT_EQ (paper::pillWidth (""), 36);
    EXPECT_EQ (paper::pillWidth ("live"), paper::pillWidth ("LIVE")) << "measured upper-cased";
}

TEST_F (PaperDrawing, LitPillIsFilledOrange)
{
    auto image = yb::test::blankImage (200, 40, paper::ground);
    {
        juce::Graphics g (image);
        paper::pill (g, "Live", 10.0f, 20.0f, true);
    }
    const auto w = paper::pillWidth ("Live");
    EXPECT_TRUE (pixelIs (image, 12, 20, paper::orange));
    EXPECT_TRUE (pixelIs (image, 10 + w - 3, 20, paper::orange));
    EXPECT_TRUE (pixelIs (image, 10 + w + 1, 20, paper::ground)) << "no wider than pillWidth";
    // The pill is centred on y = 20, so its 22 rows start at 20 - 11 = 9. Column 21 is 11 pixels
    // in, where the rounded end has met the straight top edge.
    EXPECT_TRUE (pixelIs (image, 21, 9, paper::orange)) << "22 high: top row at 9";
    EXPECT_TRUE (pixelIs (image, 21, 8, paper::ground));
    EXPECT_TRUE (pixelIs (image, 24, 20, paper::onOrange)) << "the dot, 11 px in";
    EXPECT_TRUE (pixelIs (image, 19, 20, paper::orange));
    EXPECT_TRUE (pixelIs (image, 11, 9, paper::ground)) << "rounded corners";
    // The search starts at 29, past the dot, which would otherwise be found first. Text begins at
    // 10 + 25 = 35, and the upper limit of 37 leaves room for blank space before the first glyph.
    const auto textStart = firstMarkedColumn (image, 29, 12, 28, paper::orange);
    EXPECT_GE (textStart, 35) << "text 25 px in";
    EXPECT_LE (textStart, 37);
}

TEST_F (PaperDrawing, UnlitPillIsAnOutlineWithAnOrangeDot)
{
    auto image = yb::test::blankImage (200, 40, paper::ground);
    {
        juce::Graphics g (image);
        paper::pill (g, "Connecting", 10.0f, 20.0f, false);
    }
    const auto w = paper::pillWidth ("Connecting");
    // The ends are fully round, so their outermost pixels are nearly covered.
    EXPECT_TRUE (pixelIs (image, 10, 20, paper::ink, 16));
    EXPECT_TRUE (pixelIs (image, 10 + w - 1, 20, paper::ink, 16));
    EXPECT_TRUE (pixelIs (image, 30, 9, paper::ink));
    EXPECT_TRUE (pixelIs (image, 12, 20, paper::ground));
    EXPECT_TRUE (pixelIs (image, 24, 20, paper::orange));
    const auto textStart = firstMarkedColumn (image, 29, 12, 28, paper::ground);
    EXPECT_GE (textStart, 35);
    EXPECT_LE (textStart, 37);
}

TEST_F (PaperDrawing, CapsUpperCasesItsText)
{
    auto draw = [] (const char* text)
    {
        auto image = yb::test::blankImage (200, 20, paper::ground);
        juce::Graphics g (image);
        paper::caps (g, text, { 0, 0, 200, 20 }, paper::muted, juce::Justification::centredLeft, 10.5f);
        return image;
    };
    const auto lower = draw ("Your takes");
    const auto upper = draw ("YOUR TAKES");
    // The same glyphs at the same place must give identical pixels, so no tolerance is used.
    // ASSERT stops at the first mismatch instead of reporting up to 4000 of them.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ (lower.getPixelAt (x, y), upper.getPixelAt (x, y)) << x << ", " << y;
    EXPECT_TRUE (yb::test::near (yb::test::strongestPixel (upper, { 0, 0, 200, 20 }, paper::ground), paper::muted, 20));
}

TEST_F (PaperDrawing, WordmarkScalesToTheAreaHeight)
{
    const auto bounds = paper::wordmarkBounds();
    EXPECT_NEAR (bounds.getX(), -17.0f, 1.0f);
    EXPECT_NEAR (bounds.getY(), -768.0f, 1.0f);
    EXPECT_NEAR (bounds.getWidth(), 2313.0f, 1.0f);
    EXPECT_NEAR (bounds.getHeight(), 804.0f, 1.0f);

    auto image = yb::test::blankImage (300, 100, paper::ground);
    juce::Graphics g (image);
    const juce::Rectangle<float> area (20.0f, 10.0f, 400.0f, 50.0f);
    const auto right = paper::wordmark (g, area, paper::ink, false);
    // The area is wider than needed, so its height sets the scale: about 2313 * 50 / 804 = 143.8
    // pixels wide, ending near x = 163.8.
    EXPECT_FLOAT_EQ (right, 20.0f + bounds.getWidth() * 50.0f / bounds.getHeight());

    const auto drawn = juce::Rectangle<int> (0, 0, 300, 100);
    EXPECT_EQ (firstMarkedColumn (image, 0, 0, 100, paper::ground), 20);
    // The area covers rows 10 to 59. Rows 9 and 60 are left unchecked, so slight smoothing at the
    // edges does not fail the test.
    for (const auto& outside : { drawn.withBottom (9), drawn.withTop (61), drawn.withLeft ((int) right + 1) })
        EXPECT_TRUE (yb::test::near (yb::test::strongestPixel (image, outside, paper::ground), paper::ground, 8))
            << "nothing drawn in " << outside.toString();
    EXPECT_TRUE (yb::test::near (yb::test::strongestPixel (image, drawn, paper::ground), paper::ink, 8));
}

TEST_F (PaperDrawing, WordmarkUnderlineSwingsBelowTheArea)
{
    auto image = yb::test::blankImage (300, 100, paper::ground);
    juce::Graphics g (image);
    paper::wordmark (g, { 20.0f, 10.0f, 400.0f, 50.0f }, paper::ink, true);
    // The test above finds these rows blank without the underline, so orange here can only come
    // from the underline.
    const auto below = juce::Rectangle<int> (0, 61, 300, 39);
    EXPECT_TRUE (yb::test::near (yb::test::strongestPixel (image, below, paper::ground), paper::orange, 8));
}
