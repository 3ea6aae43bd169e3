#pragma once
// The play/pause button of the session screen: an outline button with a play
// triangle or a pause sign before its text. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace yb
{
class TransportButton : public juce::TextButton
{
public:
    // True while the beat plays (or is asked to): the sign is a pause.
    bool playing = false;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};
} // namespace yb
