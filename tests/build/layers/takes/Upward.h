#pragma once
// A take file that reaches up into the controller: refused.
#include "session/Controller.h"
#include "audio/Engine.h"
