// Draws every control of the paper look, in both palettes, into PNG files for
// a reviewer to look at: build/<preset>/gallery/paper-light.png and
// paper-dark.png, with @2x copies (beside the tests folder of the test
// binary); then judges each sheet where a piece's fill or edge has a colour
// of its own.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/paper/ButtonStyle.h"
#include "ui/paper/Drawing.h"
#include "ui/paper/LookAndFeel.h"
#include "ui/paper/Palette.h"
#include "ui/paper/Wordmark.h"

#include "PaperTestSupport.h"

namespace
{
namespace paper = yb::paper;

// swatches() probes fixed coordinates, and the test compares the loaded images with exactly this
// size, so moving a control or resizing the sheet means updating the probes too.
constexpr int galleryWidth = 860;
constexpr int galleryHeight = 640;

// One sheet of every control; built after the palette is chosen, as the text
// editors take their colours when their text is set.
class Gallery : public juce::Component
{
public:
    // Places every control at fixed coordinates. The look is held by reference only, so the caller
    // must keep lf alive until the gallery is gone.
    explicit Gallery (paper::LookAndFeel& lf) : lookAndFeel (lf)
    {
        // The children set no look of their own and find this one through their parent, which is
        // why it is in place before the first of them is added.
        setLookAndFeel (&lf);
        setSize (galleryWidth, galleryHeight);

        const std::pair<paper::Variant, const char*> plain[] {
            { paper::outline, "Outline" }, { paper::solid, "Solid" }, { paper::accent, "Accent" },
            { paper::chip, "Chip" }, { paper::link, "Link" },
        };
        // One column per variant, 150 px apart, enabled above disabled. The columns start at 20,
        // 170, 320, 470 and 620, so a probe at x = 174 lands 4 px inside the solid button.
        int x = 20;
        for (const auto& [variant, name] : plain)
        {
            addButton (variant, name, { x, 60, 130, 30 }, true, false);
            addButton (variant, name, { x, 100, 130, 30 }, false, false);
            x += 150;
        }
        addButton (paper::chip, "Chip on", { 470, 140, 130, 30 }, true, true);
        addButton (paper::chip, "Chip on", { 470, 180, 130, 30 }, false, true);
        addButton (paper::link, "A link wider than its button", { 620, 140, 130, 30 }, true, false);

        // These three lie on the coloured panels that paint() fills: the first two between x = 20
        // and 420, the third between 440 and 840. Move a button and its panel together.
        addButton (paper::onAccentSolid, "On accent solid", { 40, 250, 170, 30 }, true, false);
        addButton (paper::onAccentOutline, "On accent outline", { 230, 250, 170, 30 }, true, false);
        addButton (paper::onSolidOutline, "On solid outline", { 460, 250, 170, 30 }, true, false);

        // The four toggles cover each pairing of state and enablement: off and on enabled, then
        // off and on disabled.
        for (int i = 0; i < 4; ++i)
        {
            auto& t = toggles.emplace_back (std::make_unique<juce::ToggleButton>());
            t->setToggleState (i % 2 == 1, juce::dontSendNotification);
            t->setEnabled (i < 2);
            t->setBounds (20 + i * 40, 330, 30, 30);
            addAndMakeVisible (*t);
        }

        // The first slider is enabled at 0.45, the second disabled at 0.8.
        for (int i = 0; i < 2; ++i)
        {
            auto& s = sliders.emplace_back (std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal,
                                                                          juce::Slider::NoTextBox));
            s->setRange (0.0, 1.0);
            s->setValue (i == 0 ? 0.45 : 0.8);
            s->setEnabled (i == 0);
            s->setBounds (200 + i * 190, 330, 170, 30);
            addAndMakeVisible (*s);
        }

        for (int i = 0; i < 2; ++i)
        {
            // A child first, so that its text takes this look's colour.
            auto& e = editors.emplace_back (std::make_unique<juce::TextEditor>());
            addAndMakeVisible (*e);
            e->setFont (juce::Font (18.0f));
            e->setTextToShowWhenEmpty ("Your name", paper::faint);
            // Only the first editor gets a text; the second stays empty so that its placeholder is
            // drawn.
            if (i == 0)
                e->setText ("Ada Lovelace");
            e->setBounds (580 + i * 140, 330, 120, 30);
        }

        calloutContent.setSize (160, 40);
        // The rectangle is the target the box points at, not the box's own bounds. With a parent
        // given, the box becomes a child of the sheet instead of a desktop window, and so appears
        // in the snapshot.
        callout = std::make_unique<juce::CallOutBox> (calloutContent, juce::Rectangle<int> (600, 480, 120, 10), this);
    }

    // JUCE requires that a look is no longer in use when it is destroyed, so the link is cut here,
    // while the caller's look still exists.
    ~Gallery() override { setLookAndFeel (nullptr); }

    // JUCE paints a component before its children, so the panels filled here end up beneath the
    // buttons that stand on them.
    void paint (juce::Graphics& g) override
    {
        g.fillAll (paper::ground);
        paper::caps (g, "Buttons: enabled, then disabled", { 20, 30, 400, 20 }, paper::muted,
                     juce::Justification::centredLeft, 10.5f);
        paper::caps (g, "Hover and pressed", { 20, 140, 400, 20 }, paper::muted,
                     juce::Justification::centredLeft, 10.5f);
        paper::caps (g, "Toggles, sliders, text fields", { 20, 300, 400, 20 }, paper::muted,
                     juce::Justification::centredLeft, 10.5f);

        g.setColour (paper::orange);
        g.fillRect (20, 235, 400, 60);
        g.setColour (paper::ink);
        g.fillRect (440, 235, 400, 60);

        drawStates (g);
        drawPills (g);
        drawTooltipAndWordmarks (g);
    }

private:
    // Adds one button and keeps it in the list. Only chips toggle on a click, but the on state is
    // set directly, without notification, so it shows without any click.
    void addButton (paper::Variant variant, const char* text, juce::Rectangle<int> bounds, bool enabled,
                    bool on)
    {
        auto& b = buttons.emplace_back (std::make_unique<juce::TextButton> (text));
        paper::setVariant (*b, variant);
        b->setClickingTogglesState (variant == paper::chip);
        b->setToggleState (on, juce::dontSendNotification);
        b->setEnabled (enabled);
        b->setBounds (bounds);
        addAndMakeVisible (*b);
    }

    // Hover and pressed are drawn straight through the look, as no mouse is
    // over the sheet.
    void drawStates (juce::Graphics& g)
    {
        // These two are never added to the sheet, so they do not inherit its look and are drawn by
        // calling it directly. The first sets no variant, and swatches() expects it to look like
        // an outline button.
        juce::TextButton outline ("Outline"), solid ("Solid");
        paper::setVariant (solid, paper::solid);
        int x = 20;
        for (auto* b : { &outline, &solid })
        {
            b->setSize (100, 30);
            // Pressed is drawn with the hover flag set as well. With x moving 110 px each time,
            // the four pictures start at 20, 130, 240 and 350: outline hovered and pressed, then
            // solid hovered and pressed.
            for (const auto down : { false, true })
            {
                // Undoes the clip and the origin at the end of each pass; without it the offsets
                // would add up and the next button would land in the wrong place.
                juce::Graphics::ScopedSaveState save (g);
                // The clip is given in sheet coordinates, so it must come before the origin moves.
                // After that, the look draws from (0, 0) as it would inside a real button.
                g.reduceClipRegion (x, 180, b->getWidth(), b->getHeight());
                g.setOrigin ({ x, 180 });
                lookAndFeel.drawButtonBackground (g, *b, {}, true, down);
                lookAndFeel.drawButtonText (g, *b, true, down);
                x += 110;
            }
        }
    }

    void drawPills (juce::Graphics& g)
    {
        paper::caps (g, "Pills", { 20, 390, 200, 20 }, paper::muted, juce::Justification::centredLeft, 10.5f);
        float x = 20.0f;
        for (const auto& [text, lit] : { std::pair { "Live", true }, { "Connecting", false },
                                         { "Rec", true }, { "Producer here", false } })
        {
            paper::pill (g, text, x, 430.0f, lit);
            // swatches() repeats this sum, text width plus a gap of 12, to find the second pill.
            // Change the gap, the first text or the start at 20 in both places.
            x += (float) paper::pillWidth (text) + 12.0f;
        }
    }

    void drawTooltipAndWordmarks (juce::Graphics& g)
    {
        const juce::String tip = "Measure the delay again";
        // The look picks the bounds itself from the point and the sheet's area, so the tooltip's
        // position is not fixed here and no swatch probes it.
        const auto tipBounds = lookAndFeel.getTooltipBounds (tip, { 640, 395 }, getLocalBounds());
        {
            juce::Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (tipBounds);
            g.setOrigin (tipBounds.getPosition());
            lookAndFeel.drawTooltip (g, tip, tipBounds.getWidth(), tipBounds.getHeight());
        }

        paper::caps (g, "Call-out box", { 560, 470, 200, 20 }, paper::muted, juce::Justification::centredLeft, 10.5f);
        paper::caps (g, "Wordmark, 60 px and 28 px", { 20, 470, 300, 20 }, paper::muted,
                     juce::Justification::centredLeft, 10.5f);
        // wordmark() returns the x of its right edge, not a width, hence the subtraction of 20
        // below. The hairline box then shows how much room the mark takes.
        const auto right = paper::wordmark (g, { 20.0f, 500.0f, 400.0f, 60.0f }, paper::ink, true);
        g.setColour (paper::hair);
        g.drawRect (juce::Rectangle<float> (20.0f, 500.0f, right - 20.0f, 60.0f), 1.0f);
        paper::wordmark (g, { 320.0f, 520.0f, 200.0f, 28.0f }, paper::ink, false);
    }

    paper::LookAndFeel& lookAndFeel;
    // Components cannot be copied or moved, so each list holds pointers; growing a list leaves the
    // controls where they are.
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    std::vector<std::unique_ptr<juce::ToggleButton>> toggles;
    std::vector<std::unique_ptr<juce::Slider>> sliders;
    std::vector<std::unique_ptr<juce::TextEditor>> editors;
    // The call-out box refers to this component without owning it. Members are destroyed in
    // reverse order, so it must stay declared before callout to outlive it.
    juce::Component calloutContent;
    std::unique_ptr<juce::CallOutBox> callout;
};

// With the test binary at build/x/tests/binary, the parent is build/x/tests and its sibling is
// build/x/gallery. The working directory plays no part.
juce::File galleryFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getSiblingFile ("gallery");
}

void writePng (const juce::Image& image, const juce::File& file)
{
    // JUCE's file stream appends to an existing file. Without the delete, a new sheet would be
    // written behind the old one, and a reader would still find the old image first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// Writes the sheet at its own size and, for a closer look, at twice it.
juce::File writeGallery (bool dark, const juce::String& name)
{
    // The palette is global and is read while the gallery is built and again while it paints, so
    // it must be chosen first and kept until both snapshots are taken.
    paper::usePalette (dark);
    paper::LookAndFeel lf;
    juce::Image image, doubled;
    {
        // The inner scope destroys the gallery before lf and before the palette changes back; only
        // the two images leave it.
        Gallery gallery (lf);
        image = gallery.createComponentSnapshot (gallery.getLocalBounds(), false);
        doubled = gallery.createComponentSnapshot (gallery.getLocalBounds(), false, 2.0f);
    }
    // The light palette is back when this returns, so a caller that wants to compare colours with
    // a dark sheet must choose the dark one again.
    paper::usePalette (false);

    const auto folder = galleryFolder();
    folder.createDirectory();
    writePng (doubled, folder.getChildFile (name + "@2x.png"));
    const auto file = folder.getChildFile (name + ".png");
    writePng (image, file);
    return file;
}
} // namespace

namespace
{
// A place on the sheet and the colour it must have there, in the palette
// that drew it.
struct Swatch
{
    const char* what;
    int x, y;
    juce::Colour colour;
    // The largest difference allowed in each of red, green and blue. Most blended colours below
    // are given 3, which leaves room for rounding.
    int tolerance = 2;
};

// Read after the sheet's palette is chosen. Buttons are probed a few pixels
// inside their top-left corner (their fill) and on their left edge (their
// outline), away from their texts.
std::vector<Swatch> swatches()
{
    // Gives the colour that results from painting layer on top of base: ink at alpha 0.05 over the
    // ground is 5% ink and 95% ground.
    const auto over = [] (juce::Colour base, juce::Colour layer) { return base.overlaidWith (layer); };
    const auto disabledOutline = over (paper::ground, paper::disabled.withAlpha (0.6f));
    const auto pillX = 20 + paper::pillWidth ("Live") + 12; // the unlit "Connecting" pill

    // An outline button at (20, 60), 30 px high, is probed at (24, 64) for its fill and at (20,
    // 75), halfway down its left side, for its edge.
    return {
        { "ground", 5, 5, paper::ground },
        { "ground between the rows", 430, 215, paper::ground },
        { "outline's fill", 24, 64, paper::ground },
        { "outline's edge", 20, 75, paper::ink },
        { "solid's fill", 174, 64, paper::ink },
        { "accent's fill", 324, 64, paper::orange },
        { "chip off's fill", 474, 64, paper::ground },
        { "chip off's edge", 470, 75, paper::ink },
        { "link has no box", 621, 61, paper::ground },
        { "disabled outline's edge", 20, 115, disabledOutline, 3 },
        { "disabled solid's fill", 174, 104, paper::hair },
        { "disabled accent's fill", 324, 104, paper::hair },
        { "chip on's fill", 474, 144, paper::ink },
        { "disabled chip on's fill", 474, 184, paper::hair },
        { "hovered outline's fill", 24, 184, over (paper::ground, paper::ink.withAlpha (0.05f)), 3 },
        { "pressed outline's fill", 134, 184, over (paper::ground, paper::ink.withAlpha (0.12f)), 3 },
        { "hovered solid's fill", 244, 184, paper::ink.brighter (0.08f), 3 },
        { "pressed solid's fill", 354, 184, paper::ink.darker (0.15f), 3 },
        { "orange panel", 25, 240, paper::orange },
        { "ink panel", 445, 240, paper::ink },
        { "on accent solid's fill", 44, 254, paper::onOrange },
        { "on accent outline's fill", 234, 254, paper::orange },
        { "on accent outline's edge", 230, 265, paper::onOrange },
        { "on solid outline's fill", 464, 254, paper::ink },
        { "on solid outline's edge", 460, 265, paper::ground },
        { "lit pill", 24, 430, paper::orange },
        { "lit pill's dot", 34, 430, paper::onOrange },
        { "unlit pill's inside", pillX + 5, 430, paper::ground },
        { "unlit pill's dot", pillX + 14, 430, paper::orange },
    };
}
} // namespace

TEST (PaperGallery, WritesBothPalettesAndDrawsEachPieceInItsColours)
{
    // Indexed by the dark flag: false is 0, the light sheet, and true is 1, the dark one.
    juce::Image sheets[2];

    for (const auto& [dark, name] : { std::pair { false, "paper-light" }, { true, "paper-dark" } })
    {
        SCOPED_TRACE (name);
        const auto file = writeGallery (dark, name);
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
        // The sheets are judged as loaded back from disk, so a failed or damaged write shows up
        // here, as writePng() itself reports nothing.
        const auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid());
        ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (galleryWidth, galleryHeight));

        const auto doubled = juce::ImageFileFormat::loadFrom (galleryFolder().getChildFile (name + juce::String ("@2x.png")));
        ASSERT_EQ (doubled.getBounds(), juce::Rectangle<int> (2 * galleryWidth, 2 * galleryHeight));

        // swatches() reads the global palette, which writeGallery() has set back to light. Only
        // EXPECT checks run until it is reset below, so no early return can leave the dark palette
        // to later tests.
        paper::usePalette (dark);
        for (const auto& swatch : swatches())
        {
            EXPECT_TRUE (yb::test::pixelIs (image, swatch.x, swatch.y, swatch.colour, swatch.tolerance)) << swatch.what;
            // Sheet pixel (x, y) covers columns 2x and 2x + 1 and the same pair of rows at twice
            // the size; the lower right of the four is read. For (20, 75) that is (41, 151).
            EXPECT_TRUE (yb::test::pixelIs (doubled, 2 * swatch.x + 1, 2 * swatch.y + 1, swatch.colour, swatch.tolerance))
                << swatch.what << " at twice the size";
        }
        paper::usePalette (false);

        sheets[dark] = image;
    }

    // Only the accent stays: the orange panel is the same in both sheets,
    // and the ground, most of the sheet, is not.
    EXPECT_EQ (sheets[0].getPixelAt (25, 240), sheets[1].getPixelAt (25, 240));
    // Counts the pixels that differ at all. More than half of 860 x 640, that is over 275200, must
    // change between the palettes.
    int differing = 0;
    for (int y = 0; y < galleryHeight; ++y)
        for (int x = 0; x < galleryWidth; ++x)
            differing += sheets[0].getPixelAt (x, y) != sheets[1].getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, galleryWidth * galleryHeight / 2);
}
