#pragma once
// The session controller and the window's content. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/Settings.h"

class MainComponent : public juce::Component
{
public:
    // The settings file is the one at JUCE's default place unless a test
    // names another.
    explicit MainComponent (const juce::File& settingsFile = yb::settingsOptions().getDefaultFile());
    ~MainComponent() override;

    void resized() override;

    yb::SettingsFile settings;
    juce::String installId;
};
