#include "app/ArtistApp.h"

#if JUCE_LINUX || JUCE_BSD
 #include "app/CommandLine.h"

 #include <iostream>

JUCE_CREATE_APPLICATION_DEFINE (ArtistApp)

// JUCE's own main, with the command line's questions answered first: they
// need no display, no message loop and no audio device.
extern "C" int main (int argc, char* argv[])
{
    if (const auto status = yb::answerCommandLine (argc, argv, std::cout))
        return *status;

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
#else
START_JUCE_APPLICATION (ArtistApp)
#endif
