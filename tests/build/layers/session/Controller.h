#pragma once
// The controller may include the engine.
#include "audio/Engine.h"
#include <juce_gui_basics/juce_gui_basics.h>
