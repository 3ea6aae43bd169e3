/*
 * Holds the current palette as globals that start out light and are overwritten in place by
 * usePalette. Code that reads a global while painting sees the new colour at the next paint, but
 * usePalette repaints nothing and leaves copies made earlier as they were.
 */
#include "ui/paper/Palette.h"

namespace yb::paper
{
namespace
{
struct PaletteSet
{
    // The two sets below are filled by position, so a new or moved field has to change in both.
    // Values are ARGB with the alpha in the top byte.
    juce::uint32 ground, ink, muted, faint, hair, track, disabled, meterDark;
};

constexpr PaletteSet lightSet { 0xFFF7F7F4, 0xFF111111, 0xFF5A5A55, 0xFF8A8A84,
                                0xFFD9D9D2, 0xFFE4E4DE, 0xFFA3A39C, 0xFF3A3A36 };
constexpr PaletteSet darkSet { 0xFF141413, 0xFFEDEDE8, 0xFFA3A39B, 0xFF7A7A72,
                               0xFF33332F, 0xFF292926, 0xFF5C5C56, 0xFFC6C6BE };
} // namespace

juce::Colour ground { lightSet.ground };
juce::Colour ink { lightSet.ink };
juce::Colour muted { lightSet.muted };
juce::Colour faint { lightSet.faint };
juce::Colour hair { lightSet.hair };
juce::Colour track { lightSet.track };
juce::Colour disabled { lightSet.disabled };
juce::Colour meterDark { lightSet.meterDark };
juce::Colour orange { 0xFFFF4F00 };
juce::Colour onOrange { 0xFF111111 };

bool darkMode = false;

void usePalette (bool dark)
{
    const auto& set = dark ? darkSet : lightSet;
    darkMode = dark;
    ground = juce::Colour (set.ground);
    ink = juce::Colour (set.ink);
    muted = juce::Colour (set.muted);
    faint = juce::Colour (set.faint);
    hair = juce::Colour (set.hair);
    track = juce::Colour (set.track);
    disabled = juce::Colour (set.disabled);
    meterDark = juce::Colour (set.meterDark);
}
} // namespace yb::paper
