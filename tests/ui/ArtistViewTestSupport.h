#pragma once
// Models and helpers shared by the artist view's tests.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ArtistModel.h"
#include "ui/ArtistTexts.h"
#include "ui/ArtistView.h"
#include "ui/paper/Palette.h"

namespace yb::test
{
// A join screen as someone sees it before joining: devices known, signed in.
inline ArtistModel joinModel()
{
    ArtistModel m;
    m.version = "0.2.15";
    m.inputDevice = "Built-in Audio Analog Stereo";
    m.outputDevice = "USB Audio Headphones";
    m.latencyLine = yb::utf8 ("12.3 ms · checked");
    m.accountState = 3;
    m.email = "mara@example.org";
    m.cloudQuotaBytes = 5'000'000'000;
    m.cloudUsedBytes = 1'240'000'000;
    m.cloudTotal = 14;
    m.cloudBackedUp = 14;
    return m;
}

// A session screen in the middle of a take, on a call, with a problem line.
inline ArtistModel recordingModel()
{
    ArtistModel m = joinModel();
    m.inSession = true;
    m.producerName = "Dex Morgan";
    m.beatPlaying = true;
    m.recording = true;
    m.takeNumber = 3;
    m.takeSeconds = 65.0;
    m.bpm = 92.0;
    m.position = 16.0;
    m.recordPosition = 21.5;
    m.transportAllowed = true;
    m.projectKnown = true;
    m.latencyCaps = "12.3 MS";
    m.onCall = true;
    m.problem = "The producer dropped out. Waiting for them to come back...";
    m.voiceLine = "On a call with Dex Morgan. They hear you.";
    return m;
}

// Draws at once whatever the window on the desktop has been asked to draw,
// then lets messages through until a spell passes in which it draws nothing
// more. A loaded machine can hold a window's timer-driven paints, its first
// showing among them, back for longer than any fixed wait, and a paint left
// over would land in whatever a test measures next. `paints` is the count
// of paints a probe in the window has seen.
inline void drawAllAskedFor (juce::Component& window, const int& paints)
{
    for (int i = 0; i < 50; ++i)
    {
        const auto before = paints;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        if (auto* peer = window.getPeer())
            peer->performAnyPendingRepaintsNow();
        if (paints == before)
            return;
    }
}

// Clicks a button as a person would and lets the click's message through.
inline void click (juce::Button& button)
{
    button.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

// Puts a component on the desktop for tests that need real keyboard focus or
// pop-up menus. Without a window manager some of JUCE's window properties
// name atoms that do not exist; the application ignores such X errors with
// handlers of its own, which a test binary does not get, so they are ignored
// here the same way instead of ending the process.
inline void putOnDesktop (juce::Component& component)
{
    static const bool ignoring = []
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);
        auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        auto* set = x11 != nullptr ? reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")) : nullptr;
        if (set != nullptr)
            set ([] (void*, void*) { return 0; });
        return set != nullptr;
    }();
    ASSERT_TRUE (ignoring);
    component.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    component.setVisible (true);
}

// Gives the window on the desktop the keyboard, as a window manager would on
// a click, and waits until the program knows. A pop-up menu closes itself
// once its program is not the one with the keyboard; with no window manager
// the keyboard goes wherever the pointer is, so a test's menu lived only as
// long as the machine took to hand over that news, too briefly for a test
// on a loaded machine to see it. Asked again until the window is mapped,
// since the server refuses the keyboard to a window not yet on screen.
inline bool makeForeground (juce::Component& window)
{
    const auto focused = [&window]
    {
        auto* peer = window.getPeer();
        return peer != nullptr && peer->isFocused() && juce::Process::isForegroundProcess();
    };
    for (int i = 0; i < 1000 && ! focused(); ++i)
    {
        if (auto* peer = window.getPeer())
            peer->grabFocus();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return focused();
}

// Restores the light palette after each test, as the palette is global.
class ArtistViewTest : public ::testing::Test
{
protected:
    void TearDown() override { yb::paper::usePalette (false); }

    ArtistView view;
};
} // namespace yb::test
