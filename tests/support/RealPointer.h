#pragma once
// The test display's own pointer, moved and pressed through the X server's
// test extension, so that a window gets the events a person's mouse would
// give it, button state and all (JUCE's drag auto-repeat asks the server
// whether a button is down). The libraries are opened at run time: the test
// binary links no X library of its own.

#include <dlfcn.h>
#include <juce_core/juce_core.h>

namespace yb::test
{
class RealPointer
{
public:
    RealPointer()
    {
        x11 = dlopen ("libX11.so.6", RTLD_LAZY);
        xtst = dlopen ("libXtst.so.6", RTLD_LAZY);
        if (x11 == nullptr || xtst == nullptr)
            return;
        openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
        sync = reinterpret_cast<Sync> (dlsym (x11, "XSync"));
        motion = reinterpret_cast<Motion> (dlsym (xtst, "XTestFakeMotionEvent"));
        button = reinterpret_cast<Button> (dlsym (xtst, "XTestFakeButtonEvent"));
        if (openDisplay != nullptr && closeDisplay != nullptr && sync != nullptr && motion != nullptr
            && button != nullptr)
            display = openDisplay (nullptr);
    }

    ~RealPointer()
    {
        if (display != nullptr)
        {
            if (pressed)
                release();
            closeDisplay (display);
        }
    }

    bool ready() const { return display != nullptr; }

    void moveTo (juce::Point<int> screen)
    {
        motion (display, -1, screen.x, screen.y, 0);
        sync (display, 0);
    }

    void press() { setButton (true); }
    void release() { setButton (false); }

private:
    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    using Sync = int (*) (void*, int);
    using Motion = int (*) (void*, int, int, int, unsigned long);
    using Button = int (*) (void*, unsigned int, int, unsigned long);

    void setButton (bool down)
    {
        button (display, 1, down ? 1 : 0, 0);
        sync (display, 0);
        pressed = down;
    }

    void* x11 = nullptr;
    void* xtst = nullptr;
    void* display = nullptr;
    bool pressed = false;
    OpenDisplay openDisplay = nullptr;
    CloseDisplay closeDisplay = nullptr;
    Sync sync = nullptr;
    Motion motion = nullptr;
    Button button = nullptr;
};
} // namespace yb::test
