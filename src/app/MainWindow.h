#pragma once
// The one window; its content is the session controller. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

class MainWindow : public juce::DocumentWindow
{
public:
    explicit MainWindow (const juce::String& title);

    void closeButtonPressed() override;

    static constexpr int minWidth = 784;
    static constexpr int minHeight = 560;
    static constexpr int maxSize = 8192;
};
