#include "audio/AudioDevice.h"

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
#endif

namespace yb
{
void quietJackMessages()
{
   #if JUCE_LINUX || JUCE_BSD
    // JUCE loads libjack itself by the same name, so this is the library it
    // will use; the handle stays open for the life of the process, keeping
    // the function installed below valid.
    static const bool quiet = []
    {
        void* jack = ::dlopen ("libjack.so.0", RTLD_LAZY | RTLD_LOCAL);
        if (jack == nullptr)
            jack = ::dlopen ("libjack.so", RTLD_LAZY | RTLD_LOCAL);
        if (jack == nullptr)
            return false;

        using SetFunction = void (*) (void (*) (const char*));
        auto* discard = +[] (const char*) {};

        for (const char* setter : { "jack_set_error_function", "jack_set_info_function" })
            if (auto* set = reinterpret_cast<SetFunction> (::dlsym (jack, setter)))
                set (discard);

        return true;
    }();
    juce::ignoreUnused (quiet);
   #endif
}

juce::String openAudioDevice (juce::AudioDeviceManager& manager, const juce::String& savedState, bool micAllowed)
{
    quietJackMessages();

    const auto saved = juce::parseXML (savedState);
    juce::String problem;

    auto error = manager.initialise (micAllowed ? 1 : 0, 2, saved.get(), true);
    if (micAllowed && error.isNotEmpty())
    {
        problem = "Couldn't open the mic (" + error + "). Playing the beat without it.";
        error = manager.initialise (0, 2, saved.get(), true);
    }
    if (! micAllowed)
        problem = "Microphone blocked: allow it in System Settings > Privacy & Security > Microphone, "
                  "then reopen the app.";
    if (error.isNotEmpty())
        problem = "Audio device error: " + error;
    else if (manager.getCurrentAudioDevice() == nullptr)
    {
        problem = noOutputProblem;

        // With no device anywhere JUCE leaves no type chosen, and the dialog
        // would open on an empty type box with nothing under it: choose the
        // first type, so it opens on that type's (empty) lists and its box
        // offers the others.
        if (manager.getCurrentAudioDeviceType().isEmpty() && ! manager.getAvailableDeviceTypes().isEmpty())
            manager.setCurrentAudioDeviceType (manager.getAvailableDeviceTypes().getFirst()->getTypeName(), true);
    }
    return problem;
}
} // namespace yb
