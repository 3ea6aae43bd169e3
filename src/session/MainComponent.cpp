#include "session/MainComponent.h"

#include "app/MainWindow.h"

MainComponent::MainComponent (const juce::File& settingsFile)
    : settings (settingsFile),
      installId (settings.ensureInstallId())
{
    setSize (MainWindow::minWidth, MainWindow::minHeight);
}

MainComponent::~MainComponent() = default;

void MainComponent::resized() {}
