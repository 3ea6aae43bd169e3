#include "platform/Keyring.h"

#if JUCE_LINUX || JUCE_BSD
 // After JUCE: GLib's headers define macros (MIN, MAX, CLAMP) that JUCE's
 // own must not see.
 #include <libsecret/secret.h>
#endif

namespace yb::keyring
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
const SecretSchema* tokenSchema()
{
    static const SecretSchema schema {
        "app.yarrowby.Artist.AccountToken",
        SECRET_SCHEMA_NONE,
        { { "service", SECRET_SCHEMA_ATTRIBUTE_STRING }, { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING } },
    };
    return &schema;
}

// True when the call failed (no Secret Service, a refused prompt); the error
// is dropped, as nothing here is logged.
bool failed (GError* error)
{
    if (error == nullptr)
        return false;

    g_error_free (error);
    return true;
}
} // namespace

Found find (const juce::String& service)
{
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync (tokenSchema(), nullptr, &error,
                                                 "service", service.toRawUTF8(), nullptr);
    if (failed (error))
        return {};

    Found found { true, std::nullopt };

    if (secret != nullptr)
    {
        found.secret = juce::String::fromUTF8 (secret);
        secret_password_free (secret); // wipes it
    }

    return found;
}

bool store (const juce::String& service, const juce::String& label, const juce::String& secret)
{
    GError* error = nullptr;
    const auto stored = secret_password_store_sync (tokenSchema(), SECRET_COLLECTION_DEFAULT,
                                                    label.toRawUTF8(), secret.toRawUTF8(), nullptr, &error,
                                                    "service", service.toRawUTF8(), nullptr);
    return ! failed (error) && stored;
}

bool erase (const juce::String& service)
{
    // FALSE without an error means there was nothing to remove.
    GError* error = nullptr;
    secret_password_clear_sync (tokenSchema(), nullptr, &error, "service", service.toRawUTF8(), nullptr);
    return ! failed (error);
}
#else
// No keyring binding on this platform yet: the settings file keeps the token.
Found find (const juce::String&) { return {}; }
bool store (const juce::String&, const juce::String&, const juce::String&) { return false; }
bool erase (const juce::String&) { return false; }
#endif
} // namespace yb::keyring
