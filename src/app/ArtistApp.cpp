#include "app/ArtistApp.h"

#include "platform/Settings.h"
#include "session/MainComponent.h"

#include "ui/paper/Palette.h"

namespace
{
void followDesktopPalette()
{
    yb::paper::usePalette (juce::Desktop::getInstance().isDarkModeActive());
}
} // namespace

ArtistApp::~ArtistApp() = default;

const juce::String ArtistApp::getApplicationName() { return "Yarrowby Artist"; }

const juce::String ArtistApp::getApplicationVersion() { return YB_APP_VERSION; }

void ArtistApp::initialise (const juce::String&)
{
    // Earlier versions kept the settings in ~/Yarrowby; they move to the
    // config folder once, before the controller opens them.
    yb::moveFormerSettings();

    // The palette is chosen before anything is drawn with it.
    followDesktopPalette();
    lookAndFeel.applyPalette();
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    window = std::make_unique<MainWindow> (getApplicationName());
    juce::Desktop::getInstance().addDarkModeSettingListener (this);
}

void ArtistApp::darkModeSettingChanged()
{
    followDesktopPalette();
    lookAndFeel.applyPalette();

    if (window == nullptr)
        return;

    window->setBackgroundColour (yb::paper::ground);

    if (auto* controller = dynamic_cast<MainComponent*> (window->getContentComponent()))
        controller->view.paletteChanged();
}

void ArtistApp::systemRequestedQuit()
{
    quit();
}

void ArtistApp::shutdown()
{
    juce::Desktop::getInstance().removeDarkModeSettingListener (this);
    window = nullptr;
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
