/*
 * Paints JUCE's standard controls in the paper style. Colours reach the screen by two paths: the
 * painting methods here read the palette globals on each call, while what JUCE draws itself uses
 * the colour ids that applyPalette filled. After a palette switch the ids therefore stay old until
 * applyPalette runs again. Buttons get their colours and font from buttonStyleOf, first for the
 * background and then for the text.
 */
#include "ui/paper/LookAndFeel.h"

#include <algorithm>

#include "ui/paper/ButtonStyle.h"
#include "ui/paper/Fonts.h"
#include "ui/paper/Palette.h"

namespace yb::paper
{
namespace
{
constexpr int tooltipHeight = 24;

juce::Font tooltipFont()
{
    return mono (10.5f, Weight::medium);
}
} // namespace

LookAndFeel::LookAndFeel()
{
    applyPalette();
    // Text that asks for JUCE's default sans-serif font gets the embedded face through this
    // look-and-feel. The faces member also keeps the shared typefaces loaded for as long as this
    // object lives.
    setDefaultSansSerifTypeface ((*faces)[Faces::sansRegular]);
}

void LookAndFeel::applyPalette()
{
    using namespace juce;
    // The colours are copied by value here, so a later change of the globals does not reach these
    // ids.
    const std::initializer_list<std::pair<int, Colour>> ids {
        { ResizableWindow::backgroundColourId, ground },
        { DocumentWindow::textColourId, ink },
        { TextEditor::backgroundColourId, Colours::transparentBlack },
        { TextEditor::textColourId, ink },
        { TextEditor::highlightColourId, orange.withAlpha (0.35f) },
        { TextEditor::highlightedTextColourId, ink },
        { TextEditor::outlineColourId, ink },
        { TextEditor::focusedOutlineColourId, ink },
        { CaretComponent::caretColourId, ink },
        { Label::textColourId, ink },
        { ComboBox::backgroundColourId, ground },
        { ComboBox::textColourId, ink },
        { ComboBox::outlineColourId, ink },
        { ComboBox::arrowColourId, ink },
        { PopupMenu::backgroundColourId, ground },
        { PopupMenu::textColourId, ink },
        { PopupMenu::highlightedBackgroundColourId, ink },
        { PopupMenu::highlightedTextColourId, ground },
        { ListBox::backgroundColourId, ground },
        { ListBox::textColourId, ink },
        { ToggleButton::textColourId, ink },
        { ToggleButton::tickColourId, ground },
        { TooltipWindow::backgroundColourId, ink },
        { TooltipWindow::textColourId, ground },
        { TooltipWindow::outlineColourId, ink },
        { Slider::thumbColourId, ground },
        { Slider::trackColourId, ink },
        { Slider::backgroundColourId, hair },
    };

    for (const auto& [id, colour] : ids)
        setColour (id, colour);
}

void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool highlighted, bool down)
{
    const auto style = buttonStyleOf (button);
    // A link has no box, so it shows no hover or pressed state either.
    if (! style.hasBox)
        return;

    auto fill = style.fill;
    auto outline = style.outline;
    // Decided from the style's own fill, before the states below replace it. A hollow button has
    // no colour to darken or brighten, so it gets a thin veil of ink instead.
    const auto hollow = fill.isTransparent();

    // Tested first, so a disabled button looks the same under the mouse. A hollow one stays hollow
    // and a filled one turns to hair.
    if (! button.isEnabled())
    {
        fill = hollow ? fill : hair;
        outline = disabled.withAlpha (0.6f);
    }
    else if (down)
    {
        fill = hollow ? ink.withAlpha (0.12f) : fill.darker (0.15f);
    }
    else if (highlighted)
    {
        fill = hollow ? ink.withAlpha (0.05f) : fill.brighter (0.08f);
    }

    const auto bounds = button.getLocalBounds().toFloat();
    g.setColour (fill);
    g.fillRect (bounds);
    g.setColour (outline);
    g.drawRect (bounds, 1.0f);
}

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton& button, int)
{
    return buttonStyleOf (button).font;
}

void LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto style = buttonStyleOf (button);
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setColour (button.isEnabled() ? style.text : disabled);
    g.setFont (font);

    const auto bounds = button.getLocalBounds();

    if (variantOf (button) == link)
    {
        const auto text = button.getButtonText().toUpperCase();
        g.drawText (text, bounds, juce::Justification::centredLeft, false);
        // The line is as long as the text but stops at the button's edge when the text is wider.
        const auto underline = std::min (font.getStringWidth (text), bounds.getWidth());
        // Seven pixels below the middle, where the text is centred: in a button 24 high the line
        // is at y = 19.
        g.fillRect (0, bounds.getHeight() / 2 + 7, underline, 1);
        return;
    }

    // Six pixels are kept free on both sides, and text that still does not fit ends in an
    // ellipsis.
    g.drawText (button.getButtonText(), bounds.reduced (6, 0), juce::Justification::centred, true);
}

void LookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    // The box sits in the middle of the component and the button's text is not drawn, so a caption
    // needs a component of its own.
    const auto box = juce::Rectangle<float> (14.0f, 14.0f)
                         .withCentre (button.getLocalBounds().toFloat().getCentre());
    g.setColour (button.isEnabled() ? ink : disabled);

    if (! button.getToggleState())
    {
        g.drawRect (box, 1.2f);
        return;
    }

    g.fillRect (box);
    juce::Path tick;
    // The tick's points are offsets within the 14-pixel box and have to change along with its
    // size.
    tick.startNewSubPath (box.getX() + 3.0f, box.getY() + 7.0f);
    tick.lineTo (box.getX() + 6.0f, box.getY() + 10.5f);
    tick.lineTo (box.getX() + 11.0f, box.getY() + 3.5f);
    g.setColour (ground);
    g.strokePath (tick, juce::PathStrokeType (1.8f));
}

void LookAndFeel::fillTextEditorBackground (juce::Graphics&, int, int, juce::TextEditor&)
{
    // Editors are transparent on the paper.
}

void LookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height,
                                         juce::TextEditor& editor)
{
    // True also when a child of the editor holds the focus, as the focus may sit on an inner
    // component.
    g.setColour (editor.hasKeyboardFocus (true) ? orange : ink);
    g.fillRect (0, height - 1, width, 1);
}

void LookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                    float sliderPos, float, float, juce::Slider::SliderStyle,
                                    juce::Slider& slider)
{
    const auto colour = slider.isEnabled() ? ink : disabled;
    const auto centreY = (float) y + (float) height * 0.5f;

    g.setColour (colour);
    g.fillRect ((float) x, centreY - 1.0f, (float) width, 2.0f);

    // The thumb is centred on sliderPos and 10 wide; half of that is the 5 which
    // getSliderThumbRadius returns, so the two have to change together.
    const juce::Rectangle<float> thumb (sliderPos - 5.0f, centreY - 7.0f, 10.0f, 14.0f);
    g.setColour (ground);
    g.fillRect (thumb);
    g.setColour (colour);
    g.drawRect (thumb, 1.0f);
}

int LookAndFeel::getSliderThumbRadius (juce::Slider&)
{
    return 5;
}

juce::Rectangle<int> LookAndFeel::getTooltipBounds (const juce::String& text, juce::Point<int> mousePos,
                                                    juce::Rectangle<int> parentArea)
{
    // The text is measured in capitals, as drawTooltip paints it. The cast drops a fraction, which
    // the 18 extra pixels cover: 100.7 gives a width of 118, and drawTooltip leaves 118 - 16 = 102
    // for the text.
    const auto textWidth = (int) tooltipFont().getStringWidthFloat (text.toUpperCase());
    const auto width = std::min (textWidth + 18, parentArea.getWidth());
    const auto height = std::min (tooltipHeight, parentArea.getHeight());

    // Centred under the mouse, then pushed back inside the parent. With a parent from 0 to 800, a
    // width of 118 and the mouse at 790, x would be 731 and becomes 682. The size was capped to
    // the parent first, so the upper limit cannot fall below the lower one.
    const auto x = juce::jlimit (parentArea.getX(), parentArea.getRight() - width, mousePos.x - width / 2);
    const auto y = juce::jlimit (parentArea.getY(), parentArea.getBottom() - height, mousePos.y + 18);
    return { x, y, width, height };
}

void LookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (ink);
    g.setColour (ground);
    g.setFont (tooltipFont());
    g.drawText (text.toUpperCase(), 8, 0, width - 16, height, juce::Justification::centredLeft, true);
}

void LookAndFeel::drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics& g, const juce::Path& outline,
                                            juce::Image&)
{
    // Painted afresh on each call rather than kept in the image JUCE offers for caching, so a
    // palette switch shows at the next repaint.
    g.setColour (ground);
    g.fillPath (outline);
    g.setColour (ink);
    g.strokePath (outline, juce::PathStrokeType (1.0f));
}
} // namespace yb::paper
