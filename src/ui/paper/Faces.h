#pragma once
// The eight typefaces embedded in the program, loaded once and shared through
// juce::SharedResourcePointer<Faces>. Message thread.

#include <array>
#include <juce_graphics/juce_graphics.h>

namespace yb::paper
{
class Faces
{
public:
    // The index of each face; the font factories pick by it.
    enum Index
    {
        sansRegular = 0,
        sansMedium,
        sansSemiBold,
        sansBold,
        monoRegular,
        monoMedium,
        monoSemiBold,
        scriptRegular,
        count
    };

    // The embedded resource each face is made from, by index.
    static constexpr std::array<const char*, count> resourceNames {
        "IBMPlexSansRegular_ttf", "IBMPlexSansMedium_ttf", "IBMPlexSansSemiBold_ttf",
        "IBMPlexSansBold_ttf", "IBMPlexMonoRegular_ttf", "IBMPlexMonoMedium_ttf",
        "IBMPlexMonoSemiBold_ttf", "ParisienneRegular_ttf"
    };

    Faces();

    juce::Typeface::Ptr operator[] (int index) const;

private:
    std::array<juce::Typeface::Ptr, count> faces;

    JUCE_DECLARE_NON_COPYABLE (Faces)
};
} // namespace yb::paper
