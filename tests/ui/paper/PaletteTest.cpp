/*
 * Compares every listed palette colour with its fixed light and dark value while the palette is
 * switched back and forth.
 */
#include <gtest/gtest.h>

#include "ui/paper/Palette.h"
#include "PaperTestSupport.h"

namespace
{
namespace paper = yb::paper;

struct Entry
{
    const char* name;
    const juce::Colour* colour;
    juce::uint32 light, dark;
};

// Each entry points at the live variable, so the same table serves before and after a switch.
// Orange and onOrange keep one value in both palettes.
const Entry entries[] {
    { "ground", &paper::ground, 0xFFF7F7F4, 0xFF141413 },
    { "ink", &paper::ink, 0xFF111111, 0xFFEDEDE8 },
    { "muted", &paper::muted, 0xFF5A5A55, 0xFFA3A39B },
    { "faint", &paper::faint, 0xFF8A8A84, 0xFF7A7A72 },
    { "hair", &paper::hair, 0xFFD9D9D2, 0xFF33332F },
    { "track", &paper::track, 0xFFE4E4DE, 0xFF292926 },
    { "disabled", &paper::disabled, 0xFFA3A39C, 0xFF5C5C56 },
    { "meterDark", &paper::meterDark, 0xFF3A3A36, 0xFFC6C6BE },
    { "orange", &paper::orange, 0xFFFF4F00, 0xFFFF4F00 },
    { "onOrange", &paper::onOrange, 0xFF111111, 0xFF111111 },
};

void expectSet (bool dark)
{
    EXPECT_EQ (paper::darkMode, dark);
    for (const auto& e : entries)
        EXPECT_EQ (e.colour->getARGB(), dark ? e.dark : e.light) << e.name << (dark ? " (dark)" : " (light)");
}
} // namespace

using PaperPalette = yb::test::PaperTest;

TEST_F (PaperPalette, StartsLightAndSwitchesBothWays)
{
    expectSet (false);
    paper::usePalette (true);
    expectSet (true);
    // Asking for dark a second time must change nothing, which shows that usePalette sets a state
    // and does not toggle it.
    paper::usePalette (true);
    expectSet (true);
    paper::usePalette (false);
    expectSet (false);
}
