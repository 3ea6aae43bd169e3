// Fuzzes the reader of JSON from outside (the relay's texts, sidecar and song
// files): any bytes must come back as an object or array or as nothing,
// without a crash or undefined behaviour, and what comes back never nests
// deeper than the reader promises.

#include "base/Json.h"

namespace
{
// Walks at most one level past the bound, so a broken bound shows as a trap
// here rather than as this walk running off the stack.
// depth counts the arrays and objects that hold value, and value itself.
void checkDepth (const juce::var& value, int depth)
{
    const auto* array = value.getArray();
    auto* object = value.getDynamicObject();

    if (array == nullptr && object == nullptr)
        return;

    if (depth > yb::maxJsonDepth)
        __builtin_trap();

    if (array != nullptr)
        for (const auto& item : *array)
            checkDepth (item, depth + 1);
    else
        for (const auto& property : object->getProperties())
            checkDepth (property.value, depth + 1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    if (const auto parsed = yb::parseJson (text))
    {
        if (! parsed->isObject() && ! parsed->isArray())
            __builtin_trap();

        checkDepth (*parsed, 1);
    }

    return 0;
}
