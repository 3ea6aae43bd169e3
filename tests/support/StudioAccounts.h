#pragma once
// The test studio's account side, for the sign-in tests: its hooks (approve,
// expire, make or revoke a token, change its answers) and what it saw (the
// API requests by path, each bearer token only as its digest).

#include "support/Studio.h"

#include <openssl/evp.h>

namespace yb::test
{
// "sha256:<hex>", as the studio logs a bearer token.
inline juce::String tokenDigest (const juce::String& token)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest (token.toRawUTF8(), token.getNumBytesAsUTF8(), digest, &size, EVP_sha256(), nullptr);
    return "sha256:" + juce::String::toHexString (digest, (int) size, 0);
}

class StudioAccounts
{
public:
    explicit StudioAccounts (const Studio& s) : studio (s) {}

    void configure (const juce::String& json) const { studio.post ("/studio/account/config", json); }

    // Approves the newest waiting sign-in; its token (empty when none waits).
    juce::String approve (const juce::String& query = {}) const
    {
        return studio.post ("/studio/account/approve" + (query.isNotEmpty() ? "?" + query : juce::String()))["token"];
    }

    void expire() const { studio.post ("/studio/account/expire"); }

    // A token the service knows, for an account with these details.
    juce::String makeToken (const juce::String& query = {}) const
    {
        return studio.post ("/studio/account/token" + (query.isNotEmpty() ? "?" + query : juce::String()))["token"];
    }

    void revoke (const juce::String& token) const
    {
        studio.post ("/studio/account/revoke?token=" + juce::URL::addEscapeChars (token, true));
    }

    juce::var state() const { return studio.get ("/studio/account/state"); }

    juce::Array<juce::var> devices() const
    {
        const auto s = state();
        const auto* list = s["devices"].getArray();
        return list != nullptr ? *list : juce::Array<juce::var>();
    }

    // The API requests received at this path, in order.
    juce::Array<juce::var> requests (const juce::String& path) const
    {
        juce::Array<juce::var> found;
        const auto log = studio.get ("/studio/service/log");

        if (const auto* all = log["requests"].getArray())
            for (const auto& r : *all)
                if (r["path"].toString() == path)
                    found.add (r);

        return found;
    }

private:
    const Studio& studio;
};
} // namespace yb::test
