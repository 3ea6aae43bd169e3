/*
 * Makes fonts by adding the weight's number to the first face index of a family, so Weight and
 * Faces::Index have to keep the same order.
 */
#include "ui/paper/Fonts.h"

#include <algorithm>

#include "ui/paper/Faces.h"

namespace yb::paper
{
namespace
{
juce::Font fontOn (int faceIndex, float size)
{
    const juce::SharedResourcePointer<Faces> faces;
    return juce::Font ((*faces)[faceIndex]).withPointHeight (size);
}
} // namespace

juce::Font mono (float size, Weight weight)
{
    // Bold is 3, and 4 + 3 would land on the script face; capped at 2 it gives 6, monoSemiBold.
    const auto w = std::min ((int) weight, (int) Weight::semiBold);
    return fontOn (Faces::monoRegular + w, size);
}

juce::Font sans (float size, Weight weight)
{
    return fontOn (Faces::sansRegular + (int) weight, size);
}

juce::Font script (float size)
{
    return fontOn (Faces::scriptRegular, size);
}
} // namespace yb::paper
