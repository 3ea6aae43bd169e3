#pragma once
// The artist's account on the service: device-code sign-in, the account's
// details and storage figures, sign-out, and the queue through which every
// JSON request to the service goes, one after another on a worker thread of
// the client's own. Message thread; the worker touches nothing of the
// client's but the copies each request takes with it.

#include <juce_events/juce_events.h>

#include "base/Config.h"
#include "platform/AccountToken.h"
#include "platform/Settings.h"

#include <functional>
#include <memory>

namespace yb
{
class AccountClient : private juce::Timer
{
public:
    // What the service said about the account at the last refresh.
    struct Status
    {
        bool signedIn = false;
        juce::String email;
        juce::int64 quotaBytes = 0;
        juce::int64 usedBytes = 0;
        // The last refresh found no service to ask.
        bool unreachable = false;
    };

    // A request's answer: the HTTP status (0 when the service could not be
    // reached) and the body read as JSON (void when it is not JSON).
    using Answer = std::function<void (int status, const juce::var& json)>;

    // `role` is the application's role, sent when signing in. A stored
    // token is checked with the service at once.
    AccountClient (SettingsFile& settings, juce::String role, juce::String apiBase = yb::apiUrl);
    ~AccountClient() override;

    // Called whenever the state below changes.
    std::function<void()> onChange;
    // Opens a page in the web browser; false when it could not be opened,
    // which ends a sign-in with its error.
    std::function<bool (const juce::String& url)> openBrowser;

    // Asks the service about the account (a stored token only).
    void refresh();
    // Starts a device-code sign-in; ignored while one is under way.
    void signIn();
    // Stops a sign-in under way: its answers are ignored from now on.
    void cancelSignIn();
    // Drops the token and what the service said about the account.
    void forget();
    // Tells the service, then forgets at once, whether or not the service
    // could be reached.
    void signOut();
    // Opens the service's page at `path` in the browser.
    bool openPage (const juce::String& path);

    // Queues one JSON request: GET without a body, POST with one, unless
    // `method` says otherwise. `answer` runs on the message thread, and only
    // while this client exists.
    void request (const juce::String& path, const juce::var& body, Answer answer, const juce::String& method = {});

    // The one accessor of the token, for everyone who sends it.
    const juce::String& token() const { return accessToken.get(); }
    bool tokenInKeyring() const { return accessToken.inKeyring(); }

    const Status& status() const { return account; }
    // The last sign-in's error, for the view; cleared when a sign-in starts well.
    const juce::String& error() const { return signInError; }
    // A device code is being asked for, or waits for the artist's approval.
    bool signingIn() const { return askingForCode || deviceCode.isNotEmpty(); }
    bool waitingForApproval() const { return deviceCode.isNotEmpty(); }
    bool pollInFlight() const { return polling; }
    // The poll timer's period while waiting for approval, else 0.
    int pollPeriodMs() const { return isTimerRunning() ? getTimerInterval() : 0; }

    // The poll period for the service's `interval` in seconds: at most 10 s,
    // and 1 s for anything below 2 s (or no number at all).
    static int pollPeriodFor (const juce::var& interval);
    // How long a device code lives, from the service's `expires_in` in
    // seconds: 0 to 1 hour, so that its deadline compares safely on the
    // 32-bit millisecond counter.
    static int lifetimeFor (const juce::var& expiresIn);

    static constexpr int requestTimeoutMs = 15000;
    static constexpr int maxLifetimeMs = 3600 * 1000;

private:
    void timerCallback() override;
    void started (int flowAskedFor, int status, const juce::var& json);
    void polled (const juce::String& codeAskedFor, int status, const juce::var& json);
    void refreshed (const juce::String& tokenAskedWith, int status, const juce::var& json);
    void endSignIn();
    void changed();

    const juce::String apiBase;
    const juce::String role;
    AccountToken accessToken;
    Status account;

    bool askingForCode = false;
    juce::String deviceCode;
    juce::String signInError;
    juce::uint32 deadline = 0; // millisecond counter
    bool polling = false;
    // Counts sign-ins and cancels, so that a start answer meets the sign-in
    // that asked for it, not a later one.
    int flow = 0;

    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    std::shared_ptr<std::atomic<bool>> quitting = std::make_shared<std::atomic<bool>> (false); // set on the way out
    juce::ThreadPool worker { 1 };
};
} // namespace yb
