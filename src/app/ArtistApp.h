#pragma once
// The application object: owns the paper look and the one window, and follows
// the desktop's dark mode. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/MainWindow.h"
#include "ui/paper/LookAndFeel.h"

class ArtistApp : public juce::JUCEApplication,
                  public juce::DarkModeSettingListener
{
public:
    ArtistApp() = default;
    ~ArtistApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    void darkModeSettingChanged() override;

private:
    // Made first and the process default while the application runs, so it
    // outlives the window and everything drawn in it.
    yb::paper::LookAndFeel lookAndFeel;
    std::unique_ptr<MainWindow> window;
};
