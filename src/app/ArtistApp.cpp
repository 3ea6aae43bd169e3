#include "app/ArtistApp.h"

ArtistApp::~ArtistApp() = default;

const juce::String ArtistApp::getApplicationName() { return "Yarrowby Artist"; }

const juce::String ArtistApp::getApplicationVersion() { return YB_APP_VERSION; }

void ArtistApp::initialise (const juce::String&)
{
    window = std::make_unique<MainWindow> (getApplicationName());
    juce::Desktop::getInstance().addDarkModeSettingListener (this);
}

void ArtistApp::darkModeSettingChanged()
{
    if (window != nullptr)
        window->repaint();
}

void ArtistApp::systemRequestedQuit()
{
    quit();
}

void ArtistApp::shutdown()
{
    juce::Desktop::getInstance().removeDarkModeSettingListener (this);
    window = nullptr;
}
