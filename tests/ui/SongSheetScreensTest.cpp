// Draws the song sheet over the session screen, light and dark, each card
// with an ordinary and a long song name, into PNG files for a reviewer:
// build/<preset>/screens/song-sheet-<card>-<palette>-<width>x<height>.png.
// Each picture is also judged: the backdrop dims what it covers by the
// palette's amount, the card is paper with an ink edge, no text runs out of
// its box, and a long name is squeezed before it is cut.

#include "ArtistViewTestSupport.h"

#include "ui/SongSheet.h"
#include "ui/paper/Fonts.h"

namespace
{
using namespace yb;

juce::File screensFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getSiblingFile ("screens");
}

void writePng (const juce::Image& image, const juce::String& name)
{
    const auto file = screensFolder().getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out)) << file.getFullPathName();
}

juce::Image snapshot (ArtistView& view)
{
    return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
}

// Fits at 85 % but not at full width; too long even at 85 %.
const juce::String squeezedName = "Golden Hour (Extended Mix)";
const juce::String cutName = "Midnight Drive Through the Rain, Part Two (Acoustic Version)";

struct Card
{
    const char* name;
    int question;
    juce::String song;
    bool cloud;
};

ArtistModel modelFor (const Card& card)
{
    auto m = test::recordingModel();
    m.recording = false;
    m.problem = {};
    m.songName = "Untitled";
    m.songQuestion = card.question;
    m.offeredSong = card.song;
    m.songTitle = card.song;
    m.cloudSession = card.cloud;
    return m;
}

bool isInk (juce::Colour pixel)
{
    const auto d = std::abs (pixel.getBrightness() - paper::ground.getBrightness());
    return d > 0.25f;
}

// The card's geometry, as a person measures it on the picture.
struct Geometry
{
    Geometry (int w, int h, int question)
        : cx (w / 2), height (question == 2 ? 296 : 240), top (h / 2 - 120 - (question == 2 ? 28 : 0)),
          left (cx - 228)
    {
    }

    int cx, height, top, left;
};

// No ink in the rectangle: text that spills out of its box shows here.
void expectBlank (const juce::Image& image, juce::Rectangle<int> area, const char* what)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (isInk (image.getPixelAt (x, y)))
            {
                ADD_FAILURE() << what << ": ink at " << x << ", " << y;
                return;
            }
}

// The title line's ink: its columns' extent and, at its right end, how high
// the last glyph reaches compared with the whole line.
struct TitleInk
{
    int right = -1;
    int top = 1 << 20;
    int bottom = -1;
    int lastGlyphTop = 1 << 20;
};

TitleInk titleInk (const juce::Image& image, const Geometry& g)
{
    TitleInk ink;
    const juce::Rectangle<int> box (g.left, g.top + 44, 456, 44);
    for (int x = box.getX(); x < box.getRight(); ++x)
        for (int y = box.getY(); y < box.getBottom(); ++y)
            if (isInk (image.getPixelAt (x, y)))
            {
                ink.right = x;
                ink.top = std::min (ink.top, y);
                ink.bottom = std::max (ink.bottom, y);
            }

    for (int x = ink.right - 6; x <= ink.right; ++x)
        for (int y = box.getY(); y < box.getBottom(); ++y)
            if (isInk (image.getPixelAt (x, y)))
                ink.lastGlyphTop = std::min (ink.lastGlyphTop, y);
    return ink;
}

void judge (const juce::Image& shown, const juce::Image& under, const Card& card, bool dark)
{
    const Geometry g (shown.getWidth(), shown.getHeight(), card.question);
    const auto alpha = dark ? 0.6f : 0.4f;

    // The backdrop: what it covers, darkened by the palette's amount.
    const juce::Point<int> outside[] { { 8, 60 },
                                       { shown.getWidth() - 8, 60 },
                                       { 30, shown.getHeight() - 40 },
                                       { g.cx, g.top - 12 },
                                       { g.cx - 275, g.top + 100 } };
    for (const auto p : outside)
    {
        const auto below = under.getPixelAt (p.x, p.y);
        const auto over = shown.getPixelAt (p.x, p.y);
        for (const auto& [b, o] : { std::pair (below.getRed(), over.getRed()), std::pair (below.getGreen(), over.getGreen()),
                                    std::pair (below.getBlue(), over.getBlue()) })
            EXPECT_NEAR (o, b * (1.0f - alpha), 2.0f) << "backdrop at " << p.toString();
    }

    // The card: paper inside, an ink edge, a hair rule above the buttons.
    EXPECT_EQ (shown.getPixelAt (g.cx - 250, g.top + 10), paper::ground);
    EXPECT_EQ (shown.getPixelAt (g.cx - 260, g.top + g.height / 2), paper::ink);
    EXPECT_EQ (shown.getPixelAt (g.cx + 259, g.top + g.height / 2), paper::ink);
    EXPECT_EQ (shown.getPixelAt (g.cx, g.top + g.height - 1), paper::ink);
    EXPECT_EQ (shown.getPixelAt (g.cx, g.top + g.height - 84), paper::hair);

    // Every text keeps to the column of text and to its own rows (the script
    // face's last stroke may overhang its box by a pixel or two).
    expectBlank (shown, { g.cx + 232, g.top + 1, 27, g.height - 90 }, "right of the text column");
    expectBlank (shown, { g.cx - 259, g.top + 1, 30, g.height - 90 }, "left of the text column");
    expectBlank (shown, { g.left, g.top + 134, 456, card.question == 2 ? 16 : g.height - 84 - 134 },
                 "below the body's two lines");

    const auto title = titleInk (shown, g);
    ASSERT_GE (title.right, 0) << "a title";
    const auto middle = (title.top + title.bottom) / 2;
    const auto offered = card.question == 1 ? card.song : juce::String();
    if (offered == squeezedName)
    {
        // Squeezed whole: it reaches the end of its box and still ends in "?".
        EXPECT_GT (title.right, g.left + 440);
        EXPECT_LT (title.lastGlyphTop, middle) << "the last glyph stands tall: the question mark";
    }
    else if (offered == cutName)
    {
        EXPECT_GT (title.right, g.left + 430);
        EXPECT_GT (title.lastGlyphTop, middle) << "the line ends in the low dots of an ellipsis";
    }
    else
    {
        EXPECT_LT (title.right, g.left + 400) << "a short title is drawn at its own width";
        EXPECT_LT (title.lastGlyphTop, middle);
    }

    if (card.question == 2)
    {
        // The name field's underline, across the text column.
        for (const auto x : { g.left, g.cx, g.left + 455 })
            EXPECT_EQ (shown.getPixelAt (x, g.top + 150 + 37), paper::ink) << x;
    }
}

TEST (SongSheetScreens, writesAndJudgesEachCardInBothPalettes)
{
    // The names are chosen for their widths in the title's font.
    const auto titleFont = paper::script (30.0f);
    const auto squeezedWidth = titleFont.getStringWidthFloat ("Add to " + squeezedName + "?");
    ASSERT_GT (squeezedWidth, 456.0f);
    ASSERT_LT (squeezedWidth * 0.85f, 456.0f);
    ASSERT_GT (titleFont.getStringWidthFloat ("Add to " + cutName + "?") * 0.85f, 456.0f);

    const Card cards[] {
        { "add", 1, "Night Drive", false },
        { "add-long", 1, squeezedName, false },
        { "add-longest", 1, cutName, false },
        { "name", 2, "Night Drive", false },
        { "name-long", 2, cutName, false },
        { "name-cloud", 2, "", true },
    };
    const std::pair<int, int> sizes[] { { 784, 560 }, { 1600, 1000 } };

    for (const auto dark : { false, true })
    {
        paper::usePalette (dark);
        for (const auto& card : cards)
            for (const auto& [w, h] : sizes)
            {
                const auto name = juce::String ("song-sheet-") + card.name + (dark ? "-dark-" : "-light-")
                                + juce::String (w) + "x" + juce::String (h);
                SCOPED_TRACE (name);

                ArtistView view;
                view.paletteChanged();
                view.setSize (w, h);
                auto m = modelFor (card);
                m.songQuestion = 0;
                view.setModel (m);
                const auto under = snapshot (view);

                view.setModel (modelFor (card));
                ASSERT_TRUE (view.songSheet.isVisible());
                const auto shown = snapshot (view);
                writePng (shown, name);
                judge (shown, under, card, dark);
            }
    }
    paper::usePalette (false);
}
} // namespace
