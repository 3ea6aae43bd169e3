/*
 * Builds the typefaces from font data linked into the program, in the order of resourceNames, so
 * that an Index value finds its face. An unknown resource name stops at the assertion in debug
 * builds.
 */
#include "ui/paper/Faces.h"

#include <YarrowbyFonts.h>

namespace yb::paper
{
namespace
{
juce::Typeface::Ptr loadFace (const char* resourceName)
{
    int size = 0;
    const auto* data = YarrowbyFonts::getNamedResource (resourceName, size);
    jassert (data != nullptr && size > 0);
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}
} // namespace

Faces::Faces()
{
    for (size_t i = 0; i < faces.size(); ++i)
        faces[i] = loadFace (resourceNames[i]);
}

juce::Typeface::Ptr Faces::operator[] (int index) const
{
    jassert (index >= 0 && index < count);
    return faces[(size_t) index];
}
} // namespace yb::paper
