/*
 * Checks that the embedded font files load as the expected typefaces and that the font factories
 * choose the right one at the right size. The face table ties an index to a family, a style and a
 * file name, and the first test walks it through both the resource names and the loaded faces. The
 * factory tests go the other way, from a requested weight and size to the typeface behind the
 * resulting juce::Font. Tests that use Faces directly hold it through a SharedResourcePointer,
 * which keeps one common instance alive.
 */
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <YarrowbyFonts.h>

#include "ui/paper/Faces.h"
#include "ui/paper/Fonts.h"

namespace
{
namespace paper = yb::paper;
using paper::Weight;

struct FaceCase
{
    int index;
    const char* family;
    const char* style;
    const char* fileName;
};

// Index order is fixed: the font factories pick faces by it.
constexpr FaceCase faceCases[] {
    { 0, "IBM Plex Sans", "Regular", "IBMPlexSans-Regular.ttf" },
    { 1, "IBM Plex Sans", "Medium", "IBMPlexSans-Medium.ttf" },
    { 2, "IBM Plex Sans", "SemiBold", "IBMPlexSans-SemiBold.ttf" },
    { 3, "IBM Plex Sans", "Bold", "IBMPlexSans-Bold.ttf" },
    { 4, "IBM Plex Mono", "Regular", "IBMPlexMono-Regular.ttf" },
    { 5, "IBM Plex Mono", "Medium", "IBMPlexMono-Medium.ttf" },
    { 6, "IBM Plex Mono", "SemiBold", "IBMPlexMono-SemiBold.ttf" },
    { 7, "Parisienne", "Regular", "Parisienne-Regular.ttf" },
};

// Returns void because ASSERT_NE needs that. A null face ends only this helper, so the caller's
// loop still goes on to its next case.
void expectFace (const juce::Font& font, const char* family, const char* style, float points)
{
    const auto face = font.getTypefacePtr();
    ASSERT_NE (face, nullptr);
    EXPECT_EQ (face->getName(), family);
    EXPECT_EQ (face->getStyle(), style);
    EXPECT_NEAR (font.getHeightInPoints(), points, 0.01f);
}
} // namespace

TEST (PaperFaces, EachFaceLoadsFromItsEmbeddedFile)
{
    const juce::SharedResourcePointer<paper::Faces> faces;
    for (const auto& c : faceCases)
    {
        SCOPED_TRACE (c.fileName);
        // The resource name and the loaded face are looked up with the same index, so swapping
        // entries in just one of the two lists fails here. EXPECT_STREQ also copes with a null
        // file name and reports it as a mismatch.
        const auto* resource = paper::Faces::resourceNames[(size_t) c.index];
        EXPECT_STREQ (YarrowbyFonts::getNamedResourceOriginalFilename (resource), c.fileName);

        const auto face = (*faces)[c.index];
        ASSERT_NE (face, nullptr);
        EXPECT_EQ (face->getName(), c.family);
        EXPECT_EQ (face->getStyle(), c.style);
        EXPECT_GT (juce::Font (face).getStringWidthFloat ("Yarrowby"), 0.0f) << "the face has outlines";
    }
}

TEST (PaperFaces, AreSharedWhileHeld)
{
    const juce::SharedResourcePointer<paper::Faces> first;
    const juce::SharedResourcePointer<paper::Faces> second;
    // Equal addresses prove that the second pointer joined the existing instance. The next check
    // shows that both also hand out the same typeface object.
    EXPECT_EQ (&first.get(), &second.get());
    EXPECT_EQ ((*first)[0].get(), (*second)[0].get());
}

TEST (PaperFonts, FactoriesPickTheFaceOfTheWeight)
{
    // Declared before the cases so that it is destroyed after them and the faces stay loaded as
    // long as the fonts are in use.
    const juce::SharedResourcePointer<paper::Faces> held;

    struct Case
    {
        juce::Font font;
        const char* family;
        const char* style;
        float points;
    };
    // Sizes differ from row to row, so a factory that ignored its size argument would fail. Bold
    // mono falls back to SemiBold, and script takes no weight at all.
    const Case cases[] {
        { paper::sans (12.5f, Weight::regular), "IBM Plex Sans", "Regular", 12.5f },
        { paper::sans (13.0f, Weight::medium), "IBM Plex Sans", "Medium", 13.0f },
        { paper::sans (20.0f, Weight::semiBold), "IBM Plex Sans", "SemiBold", 20.0f },
        { paper::sans (28.0f, Weight::bold), "IBM Plex Sans", "Bold", 28.0f },
        { paper::mono (10.0f, Weight::regular), "IBM Plex Mono", "Regular", 10.0f },
        { paper::mono (10.5f, Weight::medium), "IBM Plex Mono", "Medium", 10.5f },
        { paper::mono (11.0f, Weight::semiBold), "IBM Plex Mono", "SemiBold", 11.0f },
        { paper::mono (11.5f, Weight::bold), "IBM Plex Mono", "SemiBold", 11.5f }, // no bold mono
        { paper::script (40.0f), "Parisienne", "Regular", 40.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.family) + " " + c.style + " " + juce::String (c.points));
        expectFace (c.font, c.family, c.style, c.points);
    }
}

TEST (PaperFonts, SizeIsAPointHeightNotAPixelHeight)
{
    const auto font = paper::sans (20.0f, Weight::regular);
    // Plex's ascent and descent span more than its em, so the pixel height
    // of a 20-point font is not 20.
    EXPECT_NEAR (font.getHeightInPoints(), 20.0f, 0.01f);
    // Had the factory passed 20 as the pixel height, getHeight would return exactly 20 and this
    // check would fail.
    EXPECT_GT (std::abs (font.getHeight() - 20.0f), 0.5f);
}
