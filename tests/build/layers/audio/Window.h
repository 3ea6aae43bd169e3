#pragma once
// The engine with a window: refused below the views.
#include <juce_gui_basics/juce_gui_basics.h>
