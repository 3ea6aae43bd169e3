/*
 * Signs the artist in by device code and keeps the account's details, doing the HTTP work on one
 * worker thread and everything else on the message thread. A sign-in runs from signIn through
 * started, which opens the browser and starts the timer, to timerCallback and polled, which stores
 * the token and calls refresh. Each of those answers carries the flow number, device code or token
 * it was asked with, and is dropped when that no longer matches the current one. State changes end
 * in changed, which tells the owner.
 */
#include "cloud/AccountClient.h"

#include "base/Config.h"
#include "base/Json.h"
#include "platform/HttpCall.h"
#include "platform/WebPage.h"

#include <cmath>

namespace yb
{
namespace
{
// A var converts strings and booleans to numbers too, so the type is checked before any
// conversion.
bool isNumber (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble();
}

juce::int64 byteCount (const juce::var& v)
{
    if (! isNumber (v))
        return 0;

    const auto value = (double) v;
    // 9.0e18 lies just below the largest int64 (about 9.22e18), so the cast cannot overflow:
    // 1.5e19 becomes 9.0e18, while a negative or infinite figure becomes 0.
    return std::isfinite (value) && value > 0.0 ? (juce::int64) std::min (value, 9.0e18) : 0;
}

juce::var object (const juce::String& key, const juce::var& value)
{
    auto* o = new juce::DynamicObject();

    if (key.isNotEmpty())
        o->setProperty (key, value);

    // The var takes ownership of the object. Even without properties it is not void, so request
    // sends it as a POST.
    return juce::var (o);
}

// Wrap-safe on the 32-bit millisecond counter, for times less than 24 days
// apart.
bool reached (juce::uint32 now, juce::uint32 deadline)
{
    // With a deadline of 5 just past the wrap and now at 4294967294, the difference reads as -7,
    // not yet reached; at now = 5 it is 0, reached.
    return (juce::int32) (now - deadline) >= 0;
}

constexpr int emailLimit = 254;
constexpr auto signInFailed = "Couldn't reach Yarrowby to sign in. Check your internet and try again.";
} // namespace

AccountClient::AccountClient (SettingsFile& settings, juce::String roleIn, juce::String apiBaseIn)
    : apiBase (std::move (apiBaseIn)),
      role (std::move (roleIn)),
      accessToken (settings, apiBase)
{
    openBrowser = [] (const juce::String& url) { return openWebPage (url); };

    // The answer arrives later through the message queue, so the owner can still set onChange
    // after construction.
    if (! accessToken.isEmpty())
        refresh();
}

AccountClient::~AccountClient()
{
    // Answers check alive on this same thread, so one already posted cannot run into a destroyed
    // client.
    stopTimer();
    *alive = false;
    // A request under way is told to end, and does within about a second.
    *quitting = true;
    worker.removeAllJobs (true, 5000);
}

int AccountClient::pollPeriodFor (const juce::var& interval)
{
    const auto seconds = isNumber (interval) ? (double) interval : 0.0;

    if (! std::isfinite (seconds) || seconds < 2.0)
        return 1000;

    // Capped before the multiplication, so the result fits an int: 2.5 gives 2500 ms, 60 gives
    // 10000 ms.
    return (int) std::lround (std::min (seconds, 10.0) * 1000.0);
}

int AccountClient::lifetimeFor (const juce::var& expiresIn)
{
    const auto seconds = isNumber (expiresIn) ? (double) expiresIn : 0.0;

    if (! std::isfinite (seconds) || seconds <= 0.0)
        return 0;

    // The cap is applied as a double, before the cast: 900 s gives 900000 ms, 7200 s gives 3600000
    // ms.
    return (int) std::min (seconds * 1000.0, (double) maxLifetimeMs);
}

void AccountClient::request (const juce::String& path, const juce::var& body, Answer answer, const juce::String& method)
{
    // Everything the worker needs is copied here, on the message thread: the
    // token as it is now, and the body already written out, since a var's
    // objects may not be shared between threads.
    const auto verb = method.isNotEmpty() ? method : body.isVoid() ? juce::String ("GET") : juce::String ("POST");
    const auto text = body.isVoid() ? juce::String() : juce::JSON::toString (body, true, 15);

    worker.addJob ([url = apiBase + path, verb, bytes = juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()),
                    headers = "Content-Type: application/json\r\nAuthorization: Bearer " + accessToken.get(),
                    answer = std::move (answer), alive = alive, quitting = quitting]() mutable
    {
        int status = 0;
        HttpLimits limits;
        limits.maxBodyBytes = httpJsonBodyBytes;
        limits.cancelled = quitting.get();
        const auto reply = httpCall (verb, url, bytes, headers, status, requestTimeoutMs, limits);
        auto json = parseJson (decodeUtf8 (reply))
                        .value_or (juce::var());

        // The answer goes back to the message thread, where alive can be read without a lock. A
        // null answer is allowed, for requests whose outcome doesn't matter.
        juce::MessageManager::callAsync ([answer = std::move (answer), alive = std::move (alive), status,
                                          json = std::move (json)]
        {
            if (*alive && answer)
                answer (status, json);
        });
    });
}

void AccountClient::refresh()
{
    if (accessToken.isEmpty())
        return;

    request ("/api/me", {}, [this, askedWith = accessToken.get()] (int status, const juce::var& json)
    {
        refreshed (askedWith, status, json);
    });
}

void AccountClient::refreshed (const juce::String& tokenAskedWith, int status, const juce::var& json)
{
    // Signed out, or in again with another token, while this was asked:
    // the answer is about a token that is no longer ours.
    if (tokenAskedWith != accessToken.get())
        return;

    // Only status 0 counts as unreachable; an error status such as 500 still proves that the
    // service answered, and leaves the details below as they were.
    if (account.unreachable != (status == 0))
    {
        account.unreachable = status == 0;
        changed();
    }

    if (status == 200)
    {
        account.signedIn = true;
        account.email = json["email"].isString() ? tidyText (json["email"].toString(), emailLimit) : juce::String();
        account.quotaBytes = byteCount (json["cloud"]["quota_bytes"]);
        account.usedBytes = byteCount (json["cloud"]["used_bytes"]);
        changed();
    }
    else if (status == 401)
    {
        forget();
    }
}

void AccountClient::signIn()
{
    if (signingIn())
        return;

    askingForCode = true;
    // Suppose this sign-in is flow 1: a cancel makes it 2 and the next sign-in 3, so a late answer
    // carrying 1 is ignored by started.
    const auto asked = ++flow;
    changed();

    request ("/api/device/start", object ("app", role), [this, asked] (int status, const juce::var& json)
    {
        started (asked, status, json);
    });
}

void AccountClient::started (int flowAskedFor, int status, const juce::var& json)
{
    if (! askingForCode || flowAskedFor != flow)
        return;

    askingForCode = false;
    const auto& code = json["device_code"];

    if (status == 200 && code.isString() && code.toString().isNotEmpty())
    {
        signInError = {};
        deviceCode = code.toString();
        // A lifetime of 0, from a missing or bad expires_in, makes the first timer tick end the
        // sign-in.
        deadline = juce::Time::getMillisecondCounter() + (juce::uint32) lifetimeFor (json["expires_in"]);
        polling = false;

        if (openBrowser != nullptr && openBrowser (json["url"].toString()))
            startTimer (pollPeriodFor (json["interval"]));
        else
            endSignIn();
    }

    // Also true when the browser could not be opened, since endSignIn has just emptied the code;
    // both failures show the same error.
    if (deviceCode.isEmpty())
        signInError = signInFailed;

    changed();
}

void AccountClient::timerCallback()
{
    // Checked before polling, so a slow poll cannot keep an expired code alive.
    if (reached (juce::Time::getMillisecondCounter(), deadline))
    {
        // The code ran out before the artist approved it; nothing to say.
        endSignIn();
        changed();
        return;
    }

    // One poll at a time: a request may outlast several timer periods, and these ticks are
    // skipped.
    if (polling)
        return;

    polling = true;
    request ("/api/device/poll", object ("device_code", deviceCode),
             [this, asked = deviceCode] (int status, const juce::var& json) { polled (asked, status, json); });
}

void AccountClient::polled (const juce::String& codeAskedFor, int status, const juce::var& json)
{
    // Cancelled, expired or started again meanwhile.
    if (codeAskedFor != deviceCode)
        return;

    polling = false;

    // A failed poll doesn't end the sign-in; the next tick asks again until the deadline.
    if (status != 200)
        return;

    const auto state = json["status"].toString();

    if (state == "ok")
    {
        endSignIn();
        const auto& newToken = json["token"];

        if (! newToken.isString() || ! accessToken.set (newToken.toString()))
        {
            signInError = signInFailed;
            changed();
            return;
        }

        // Clears the previous account's figures, so they aren't shown under the new token until
        // refresh answers.
        account = {};
        changed();
        refresh();
    }
    else if (state == "expired")
    {
        endSignIn();
        changed();
    }
}

void AccountClient::cancelSignIn()
{
    endSignIn();
    changed();
}

void AccountClient::endSignIn()
{
    stopTimer();
    askingForCode = false;
    deviceCode = {};
    polling = false;
    // Makes a start answer still on its way stale; emptying deviceCode does the same for a poll
    // answer.
    ++flow;
}

void AccountClient::forget()
{
    accessToken.clear();
    account = {};
    changed();
}

void AccountClient::signOut()
{
    if (accessToken.isEmpty() && ! account.signedIn)
        return;

    // The request takes the token with it before it is forgotten; its
    // answer changes nothing.
    request ("/api/signout", object ({}, {}), nullptr);
    forget();
}

bool AccountClient::openPage (const juce::String& path)
{
    return openBrowser != nullptr && openBrowser (apiBase + path);
}

void AccountClient::changed()
{
    if (onChange != nullptr)
        onChange();
}
} // namespace yb
