#pragma once
// A viewport that scrolls its content up and down with the wheel or the
// trackpad, never sideways, and shows no scroll bars: the view around it
// draws its own indicator, told by onVisibleAreaChanged. Message thread.

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace yb
{
class ScrollView : public juce::Viewport
{
public:
    ScrollView();

    void visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea) override;

    // The wheel's sideways part is dropped, so a trackpad's diagonal swipe
    // scrolls only down or up.
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    std::function<void()> onVisibleAreaChanged;
};
} // namespace yb
