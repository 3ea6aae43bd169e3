// The artist's account: signing in and out from the view, what the model
// shows of the account, and asking the service again while a stored token
// has not been checked (the service could not be reached at start-up).

#include "session/MainComponent.h"

namespace
{
constexpr int ticksPerAccountRetry = 600; // 30 s
} // namespace

void MainComponent::installAccountCallbacks()
{
    view.onSignIn = [this] { account.signIn(); };
    view.onCancelSignIn = [this] { account.cancelSignIn(); };
    view.onSignOut = [this]
    {
        stopBackup();
        account.signOut();
    };
    view.onOpenCloudPage = [this] { account.openPage ("/takes"); };
}

void MainComponent::pollAccount()
{
    if (tickCount % ticksPerAccountRetry == 0 && account.token().isNotEmpty() && ! account.status().signedIn)
        account.refresh();
}

void MainComponent::fillAccount (yb::ArtistModel& m) const
{
    // Waiting for the browser counts as signing in too: the view offers
    // Cancel for as long as the sign-in can still be stopped.
    using State = yb::AccountState;
    m.accountState = (int) (account.signingIn()                ? State::signingIn
                            : account.token().isNotEmpty()    ? State::signedIn
                                                               : State::signedOut);

    const auto& status = account.status();
    m.email = status.email;
    m.accountMessage = account.error();
    m.cloudUsedBytes = status.usedBytes;
    m.cloudQuotaBytes = status.quotaBytes;
}
