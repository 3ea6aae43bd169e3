/*
 * A viewport without scroll bars that the wheel moves only up and down, dropping sideways
 * movement, and that raises onVisibleAreaChanged when its visible area changes.
 */
#include "ui/ScrollView.h"

#include "ui/Raise.h"

namespace yb
{
ScrollView::ScrollView()
{
    setScrollBarsShown (false, false, true, false);
}

void ScrollView::visibleAreaChanged (const juce::Rectangle<int>&)
{
    raise (onVisibleAreaChanged);
}

void ScrollView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    auto upDown = wheel;
    upDown.deltaX = 0.0f;
    if (upDown.deltaY == 0.0f)
        return;
    juce::Viewport::mouseWheelMove (e, upDown);
}
} // namespace yb
