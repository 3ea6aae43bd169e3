/*
 * Builds the window around a session controller that it owns, and turns its close button into a
 * request to quit the application.
 */
#include "app/MainWindow.h"

#include "session/MainComponent.h"
#include "ui/paper/Palette.h"

MainWindow::MainWindow (const juce::String& title)
    : juce::DocumentWindow (title, yb::paper::ground, juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    // Passing true sizes the window to its content.
    setContentOwned (new MainComponent(), true);
    setResizable (true, false);
    setResizeLimits (minWidth, minHeight, maxSize, maxSize);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

void MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}
