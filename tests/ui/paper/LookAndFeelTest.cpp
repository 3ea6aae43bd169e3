/*
 * Renders JUCE widgets through the paper look and feel and checks the resulting pixels, fonts,
 * bounds and colour ids. Buttons carry their style as a variant number in their component
 * properties, which the look reads when it draws or picks a font. Most drawing tests render a
 * whole component over a chosen background, while hover, press, tooltip and call-out tests call
 * the draw method directly with the state they need. Backgrounds often differ from the ground
 * colour, so a transparent part can be told from a painted one.
 */
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/paper/ButtonStyle.h"
#include "ui/paper/Fonts.h"
#include "ui/paper/LookAndFeel.h"
#include "ui/paper/Palette.h"
#include "PaperTestSupport.h"

namespace
{
namespace paper = yb::paper;
using yb::test::pixelIs;
using yb::test::render;

class PaperLook : public yb::test::PaperTest
{
protected:
    // Builds a button that uses the fixture's look. A negative variant leaves the property unset,
    // which is how a plain JUCE button arrives.
    std::unique_ptr<juce::TextButton> makeButton (int variant, const juce::String& text = "Join",
                                                  int width = 120, int height = 30)
    {
        auto b = std::make_unique<juce::TextButton> (text);
        if (variant >= 0)
            b->getProperties().set (paper::variantProperty, variant);
        // The button keeps only a reference to the look, so the look must outlive it. As a fixture
        // member, lf outlasts the buttons local to a test body.
        b->setLookAndFeel (&lf);
        b->setSize (width, height);
        return b;
    }

    // Shared by the widgets of one test; gtest builds a new fixture, and so a new look, for each
    // test.
    paper::LookAndFeel lf;
};
} // namespace

TEST_F (PaperLook, VariantDefaultsToOutline)
{
    juce::TextButton plain;
    EXPECT_EQ (paper::variantOf (plain), paper::outline);
    paper::setVariant (plain, paper::link);
    // Comparing with the bare number and the literal property name pins both, so renumbering the
    // variants or renaming the property fails here.
    EXPECT_EQ (paper::variantOf (plain), 6);
    EXPECT_EQ ((int) plain.getProperties()["paperVariant"], 6);
}

TEST_F (PaperLook, ButtonBoxesFollowTheStyleTable)
{
    struct Case
    {
        int variant; // -1: no property at all
        bool on;
        juce::Colour background, fill, outline;
    };
    using namespace paper;
    // Rows whose fill equals the background expect a hollow box, and for link even the outline is
    // absent. paper::link stays qualified because the using directive alone can leave it ambiguous
    // with the POSIX function link.
    const Case cases[] {
        { -1, false, ground, ground, ink },
        { outline, false, ground, ground, ink },
        { solid, false, ground, ink, ink },
        { accent, false, ground, orange, onOrange },
        { onAccentSolid, false, orange, onOrange, onOrange },
        { onSolidOutline, false, ink, ink, ground },
        { chip, false, ground, ground, ink },
        { chip, true, ground, ink, ink },
        { onAccentOutline, false, orange, orange, onOrange },
        { paper::link, false, hair, hair, hair },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("variant " + juce::String (c.variant) + (c.on ? " on" : ""));
        auto button = makeButton (c.variant, "X", 120, 30);
        button->setToggleState (c.on, juce::dontSendNotification);
        const auto image = render (*button, c.background);
        // This point lies inside the outline but clear of the centred text. The next two sample
        // the left edge and the bottom right corner, which shows that the box fills the whole
        // button and has square corners.
        EXPECT_TRUE (pixelIs (image, 4, 4, c.fill));
        EXPECT_TRUE (pixelIs (image, 0, 15, c.outline));
        EXPECT_TRUE (pixelIs (image, 119, 29, c.outline));
    }
}

TEST_F (PaperLook, ButtonTextTakesTheStyleColour)
{
    using namespace paper;
    const std::tuple<int, bool, juce::Colour, juce::Colour> cases[] {
        { outline, false, ground, ink },   { solid, false, ground, ground }, { accent, false, ground, onOrange },
        { onAccentSolid, false, orange, orange }, { chip, false, ground, ink }, { chip, true, ground, ground },
        { paper::link, false, ground, ink },
    };
    for (const auto& [variant, on, background, text] : cases)
    {
        SCOPED_TRACE ("variant " + juce::String (variant));
        auto button = makeButton (variant, "HHHH");
        button->setToggleState (on, juce::dontSendNotification);
        const auto image = render (*button, background);
        // The reference colour is read from the button's own fill at (3, 3), so filled and hollow
        // variants share one check. The region starts inside the outline and ends at row 19, above
        // the link underline at row 22, so only text can stand out.
        EXPECT_TRUE (yb::test::near (yb::test::strongestPixel (image, { 2, 4, 116, 16 }, image.getPixelAt (3, 3)),
                                     text, 12));
    }
}

TEST_F (PaperLook, DisabledButtonsGreyOut)
{
    auto solid = makeButton (paper::solid, "HHHH");
    solid->setEnabled (false);
    const auto image = render (*solid, paper::ground);
    EXPECT_TRUE (pixelIs (image, 4, 4, paper::hair));
    // The outline is translucent and blends with the fill below it. In the light palette the red
    // channel goes from 217 towards 163 by 0.6, giving about 185.
    EXPECT_TRUE (pixelIs (image, 0, 15, paper::hair.overlaidWith (paper::disabled.withAlpha (0.6f))));
    EXPECT_TRUE (yb::test::near (yb::test::strongestPixel (image, { 2, 4, 116, 22 }, paper::hair), paper::disabled, 12));

    auto outline = makeButton (paper::outline, "HHHH");
    outline->setEnabled (false);
    // Orange behind the button separates a box that is left transparent from one filled with
    // ground or hair.
    const auto hollow = render (*outline, paper::orange);
    EXPECT_TRUE (pixelIs (hollow, 4, 4, paper::orange)) << "a transparent box stays transparent";
    EXPECT_TRUE (pixelIs (hollow, 0, 15, paper::orange.overlaidWith (paper::disabled.withAlpha (0.6f))));
}

TEST_F (PaperLook, PressedAndHoveredBoxesShade)
{
    struct Case
    {
        int variant;
        bool highlighted, down;
        juce::Colour fill;
    };
    using namespace paper;
    // Hollow boxes get a thin veil of ink, while filled ones shift their own colour. In the light
    // palette a 5% veil takes red from 247 to about 235 and 12% to about 219. The third row has
    // both flags set and expects the pressed shade, so down wins over highlighted.
    const Case cases[] {
        { outline, true, false, ground.overlaidWith (ink.withAlpha (0.05f)) },
        { outline, false, true, ground.overlaidWith (ink.withAlpha (0.12f)) },
        { outline, true, true, ground.overlaidWith (ink.withAlpha (0.12f)) },
        { solid, true, false, ink.brighter (0.08f) },
        { solid, false, true, ink.darker (0.15f) },
        { accent, false, true, orange.darker (0.15f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("variant " + juce::String (c.variant) + (c.down ? " down" : " over"));
        auto button = makeButton (c.variant);
        auto image = yb::test::blankImage (120, 30, ground);
        juce::Graphics g (image);
        // Passing the flags directly avoids simulating a mouse. Red is the colour JUCE would hand
        // over, and it must not show, since the variant alone decides the fill.
        lf.drawButtonBackground (g, *button, juce::Colours::red, c.highlighted, c.down);
        EXPECT_TRUE (pixelIs (image, 4, 4, c.fill));
    }
}

TEST_F (PaperLook, LinkUnderlineIsAsWideAsItsTextButNoWiderThanTheButton)
{
    const auto font = paper::mono (11.0f, paper::Weight::medium).withExtraKerningFactor (0.06f);
    // The line lies 7 pixels below the vertical centre, at row 22 for a height of 30.
    const auto underlineY = 30 / 2 + 7;

    auto shortLink = makeButton (paper::link, "Sign out", 200, 30);
    const auto textWidth = font.getStringWidth ("SIGN OUT");
    // Guards the setup: if the text nearly filled the 200 pixels, the checks below could not tell
    // a text-wide line from a button-wide one.
    ASSERT_LT (textWidth, 190);
    const auto image = render (*shortLink, paper::ground);
    EXPECT_TRUE (pixelIs (image, 0, underlineY, paper::ink));
    EXPECT_TRUE (pixelIs (image, textWidth - 1, underlineY, paper::ink));
    // Column textWidth itself is skipped to allow for rounding. The next check, one row lower,
    // shows that the line is a single pixel thick.
    EXPECT_TRUE (pixelIs (image, textWidth + 1, underlineY, paper::ground));
    EXPECT_TRUE (pixelIs (image, 0, underlineY + 1, paper::ground));

    // This text is far wider than 60 pixels, so the line has to run through to column 59, the last
    // one.
    auto longLink = makeButton (paper::link, "Show the producer's tracks", 60, 30);
    const auto cut = render (*longLink, paper::ground);
    EXPECT_TRUE (pixelIs (cut, 59, underlineY, paper::ink)) << "the underline reaches the button's edge";
}

TEST_F (PaperLook, LinkUsesTheButtonsOwnTextColourWhenSet)
{
    auto link = makeButton (paper::link, "Sign out", 200, 30);
    // A colour set on the button itself takes precedence over the variant's ink, and the underline
    // follows it along with the text colour setting.
    link->setColour (juce::TextButton::textColourOffId, paper::orange);
    const auto image = render (*link, paper::ground);
    EXPECT_TRUE (pixelIs (image, 0, 30 / 2 + 7, paper::orange));
}

TEST_F (PaperLook, ButtonFontsFollowTheStyleTable)
{
    struct Case
    {
        int variant;
        const char* family;
        const char* style;
        float points, kerning;
    };
    // The box variants share one sans font, while chip and link use mono with extra spacing. JUCE
    // counts kerning as a fraction of the font height, so the factors hold at any size.
    const Case cases[] {
        { paper::outline, "IBM Plex Sans", "Medium", 12.5f, 0.0f },
        { paper::accent, "IBM Plex Sans", "Medium", 12.5f, 0.0f },
        { paper::onAccentOutline, "IBM Plex Sans", "Medium", 12.5f, 0.0f },
        { paper::chip, "IBM Plex Mono", "SemiBold", 10.0f, 0.05f },
        { paper::link, "IBM Plex Mono", "Medium", 11.0f, 0.06f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("variant " + juce::String (c.variant));
        auto button = makeButton (c.variant);
        const auto font = lf.getTextButtonFont (*button, 30);
        EXPECT_EQ (font.getTypefacePtr()->getName(), c.family);
        EXPECT_EQ (font.getTypefacePtr()->getStyle(), c.style);
        EXPECT_NEAR (font.getHeightInPoints(), c.points, 0.01f);
        EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), c.kerning);
    }
}

TEST_F (PaperLook, ToggleIsABoxWithACheckWhenOn)
{
    juce::ToggleButton toggle ("not drawn");
    toggle.setLookAndFeel (&lf);
    toggle.setSize (30, 30);

    // The 14 x 14 box spans 8..21 in both directions.
    const auto off = render (toggle, paper::ground);
    // The box starts at (30 - 14) / 2 = 8. The wide tolerance accepts an outline that covers its
    // edge pixels only partly.
    EXPECT_TRUE (pixelIs (off, 8, 15, paper::ink, 60));
    EXPECT_TRUE (pixelIs (off, 15, 15, paper::ground));
    EXPECT_TRUE (pixelIs (off, 3, 15, paper::ground));

    toggle.setToggleState (true, juce::dontSendNotification);
    const auto on = render (toggle, paper::ground);
    // Low in the left corner of the box, away from the check, so this reads the fill.
    EXPECT_TRUE (pixelIs (on, 9, 20, paper::ink));
    // Box coordinates are offset by 8: (6, 10.5) becomes (14, 18.5), which falls in pixel (14,
    // 18).
    EXPECT_TRUE (pixelIs (on, 14, 18, paper::ground, 40)) << "on the check's stroke at (6, 10.5)";

    toggle.setEnabled (false);
    EXPECT_TRUE (pixelIs (render (toggle, paper::ground), 9, 20, paper::disabled));
}

TEST_F (PaperLook, TextEditorIsAnUnderlinedTransparentField)
{
    juce::TextEditor editor;
    editor.setLookAndFeel (&lf);
    editor.setSize (100, 24);
    const auto image = render (editor, paper::orange);
    // Orange showing through in the middle means that the field paints no background of its own.
    EXPECT_TRUE (pixelIs (image, 50, 5, paper::orange));
    EXPECT_TRUE (pixelIs (image, 0, 23, paper::ink));
    EXPECT_TRUE (pixelIs (image, 99, 23, paper::ink));
    // One row above the line is already background, so the underline is one pixel thick; the two
    // checks before this show that it spans the full width.
    EXPECT_TRUE (pixelIs (image, 50, 22, paper::orange));
}

TEST_F (PaperLook, SliderIsATrackWithASquareThumb)
{
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lf);
    slider.setRange (0.0, 1.0);
    // Moves the thumb to the far right, so column 40 shows nothing but the track.
    slider.setValue (1.0);
    slider.setSize (200, 30);
    EXPECT_EQ (lf.getSliderThumbRadius (slider), 5);

    const auto image = render (slider, paper::orange);
    // The track is two pixels thick around the centre of the 30-pixel height, on rows 14 and 15.
    EXPECT_TRUE (pixelIs (image, 40, 14, paper::ink));
    EXPECT_TRUE (pixelIs (image, 40, 15, paper::ink));
    EXPECT_TRUE (pixelIs (image, 40, 12, paper::orange));
    // At its maximum the thumb is at the right end, filled with the ground.
    const auto thumbX = juce::roundToInt (slider.getPositionOfValue (1.0));
    EXPECT_TRUE (pixelIs (image, thumbX, 10, paper::ground));
    EXPECT_TRUE (pixelIs (image, thumbX, 8, paper::ink, 60));

    slider.setEnabled (false);
    EXPECT_TRUE (pixelIs (render (slider, paper::orange), 40, 14, paper::disabled));
}

TEST_F (PaperLook, TooltipsStayInsideTheirArea)
{
    const juce::String text = "Test the timing";
    // The cast binds before the addition, so the text width is cut to whole pixels and then 18 is
    // added for padding.
    const auto width = (int) paper::mono (10.5f, paper::Weight::medium).getStringWidthFloat ("TEST THE TIMING") + 18;
    const juce::Rectangle<int> screen (0, 0, 800, 600);

    struct Case
    {
        juce::Point<int> mouse;
        juce::Rectangle<int> area, expected;
    };
    // A tooltip is normally centred on the mouse and starts 18 pixels below it: 300 + 18 = 318.
    // Near an edge it is pushed back, so at y = 590 it moves from 608 up to 600 - 24 = 576. The
    // last two areas are too small, so the tooltip shrinks to their 40-pixel width or 20-pixel
    // height.
    const Case cases[] {
        { { 400, 300 }, screen, { 400 - width / 2, 318, width, 24 } },
        { { 795, 300 }, screen, { 800 - width, 318, width, 24 } },
        { { 2, 300 }, screen, { 0, 318, width, 24 } },
        { { 400, 590 }, screen, { 400 - width / 2, 576, width, 24 } },
        { { 100, 100 }, { 50, 0, 40, 600 }, { 50, 118, 40, 24 } },
        { { 100, 10 }, { 0, 0, 800, 20 }, { 100 - width / 2, 0, width, 20 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mouse.toString() + " in " + c.area.toString());
        const auto bounds = lf.getTooltipBounds (text, c.mouse, c.area);
        EXPECT_EQ (bounds, c.expected);
        EXPECT_TRUE (c.area.contains (bounds));
    }
}

TEST_F (PaperLook, TooltipIsAnInvertedBox)
{
    auto image = yb::test::blankImage (200, 24, paper::orange);
    juce::Graphics g (image);
    lf.drawTooltip (g, "hhhh", 200, 24);
    EXPECT_TRUE (pixelIs (image, 2, 2, paper::ink));
    EXPECT_TRUE (pixelIs (image, 199, 23, paper::ink));
    // Upper-cased, starting 8 pixels in, in the ground colour.
    EXPECT_TRUE (yb::test::near (yb::test::strongestPixel (image, { 8, 4, 40, 16 }, paper::ink), paper::ground, 12));
    // Column 6 lies in the left padding, which has to stay free of text.
    EXPECT_TRUE (pixelIs (image, 6, 12, paper::ink));
}

TEST_F (PaperLook, ColourIdsFollowThePaletteSwitch)
{
    using namespace juce;
    // Pointers rather than colours, because the palette variables change when the palette is
    // switched and the comparison must read their current values.
    const std::pair<int, const Colour*> ids[] {
        { ResizableWindow::backgroundColourId, &paper::ground },
        { DocumentWindow::textColourId, &paper::ink },
        { TextEditor::textColourId, &paper::ink },
        { TextEditor::highlightedTextColourId, &paper::ink },
        { TextEditor::outlineColourId, &paper::ink },
        { TextEditor::focusedOutlineColourId, &paper::ink },
        { CaretComponent::caretColourId, &paper::ink },
        { Label::textColourId, &paper::ink },
        { ComboBox::backgroundColourId, &paper::ground },
        { ComboBox::textColourId, &paper::ink },
        { ComboBox::outlineColourId, &paper::ink },
        { ComboBox::arrowColourId, &paper::ink },
        { PopupMenu::backgroundColourId, &paper::ground },
        { PopupMenu::textColourId, &paper::ink },
        { PopupMenu::highlightedBackgroundColourId, &paper::ink },
        { PopupMenu::highlightedTextColourId, &paper::ground },
        { ListBox::backgroundColourId, &paper::ground },
        { ListBox::textColourId, &paper::ink },
        { ToggleButton::textColourId, &paper::ink },
        { ToggleButton::tickColourId, &paper::ground },
        { TooltipWindow::backgroundColourId, &paper::ink },
        { TooltipWindow::textColourId, &paper::ground },
        { TooltipWindow::outlineColourId, &paper::ink },
        { Slider::thumbColourId, &paper::ground },
        { Slider::trackColourId, &paper::ink },
        { Slider::backgroundColourId, &paper::hair },
    };

    for (const auto dark : { false, true })
    {
        paper::usePalette (dark);
        // A JUCE look and feel stores copies of its colours, so switching the palette alone would
        // leave the old ones in place; applyPalette has to follow each switch.
        lf.applyPalette();
        for (const auto& [id, colour] : ids)
            EXPECT_EQ (lf.findColour (id), *colour) << "id 0x" << String::toHexString (id) << (dark ? " dark" : "");
        // These two are not plain palette entries, so they stand outside the table: one is fully
        // transparent, the other is orange at reduced opacity.
        EXPECT_EQ (lf.findColour (TextEditor::backgroundColourId), Colours::transparentBlack);
        EXPECT_EQ (lf.findColour (TextEditor::highlightColourId), paper::orange.withAlpha (0.35f));
    }
}

TEST_F (PaperLook, PlainTextUsesPlexSans)
{
    // This font names no typeface, so the look must supply the default one.
    const auto face = lf.getTypefaceForFont (juce::Font (14.0f));
    ASSERT_NE (face, nullptr);
    EXPECT_EQ (face->getName(), "IBM Plex Sans");
    EXPECT_EQ (face->getStyle(), "Regular");
}

TEST_F (PaperLook, CallOutBoxIsAGroundFillWithAnInkLine)
{
    juce::Component parent, content;
    parent.setSize (300, 200);
    content.setSize (100, 40);
    // Giving a parent places the box inside it rather than on the desktop. Here it serves only as
    // an argument to the draw call, which takes its shape from the path.
    juce::CallOutBox box (content, { 100, 20, 50, 10 }, &parent);

    juce::Path outline;
    // Half-pixel coordinates centre a one-pixel line on whole pixels: an edge at 10.5 covers
    // exactly column 10.
    outline.addRectangle (10.5f, 10.5f, 80.0f, 40.0f);
    auto image = yb::test::blankImage (100, 60, paper::orange);
    juce::Image cache;
    juce::Graphics g (image);
    lf.drawCallOutBoxBackground (box, g, outline, cache);

    EXPECT_TRUE (pixelIs (image, 50, 30, paper::ground));
    EXPECT_TRUE (pixelIs (image, 10, 30, paper::ink));
    EXPECT_TRUE (pixelIs (image, 8, 30, paper::orange)) << "no shadow";
    // The lower edge at 50.5 puts the line on row 50, so row 53 would be marked only by a shadow
    // or a spill.
    EXPECT_TRUE (pixelIs (image, 50, 53, paper::orange));
}
