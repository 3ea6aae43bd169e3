// Producer invites: the newest invite for the signed-in artist, asked for
// every 5 s while idle, and the view's answers to it: join, not now, or no
// more invites from this producer.

#include "session/MainComponent.h"

#include "cloud/Invites.h"

namespace
{
constexpr int ticksPerInvitePoll = 100; // 5 s
} // namespace

void MainComponent::installInviteCallbacks()
{
    view.onAcceptInvite = [this] { acceptInvite(); };
    view.onDeclineInvite = [this] { answerInvite(); };
    view.onStopInvites = [this] { stopInvites(); };
}

void MainComponent::pollInvites()
{
    // Every tick, so that an invite is gone from the very next picture once
    // the artist is signed out, whether by the view or by the service.
    if (account.token().isEmpty())
        forgetInvite();

    if (tickCount % ticksPerInvitePoll == 0)
        askForInvites();
}

void MainComponent::askForInvites()
{
    if (account.token().isEmpty() || live.live() || connectPending || storedBeat != nullptr || invitesInFlight)
        return;

    invitesInFlight = true;
    account.request ("/api/invites", {},
                     [this, round = inviteRound, askedWith = account.token()] (int status, const juce::var& json)
                     {
                         invitesAnswered (round, askedWith, status, json);
                     });
}

void MainComponent::invitesAnswered (int round, const juce::String& askedWith, int status, const juce::var& json)
{
    invitesInFlight = false;

    // A session began meanwhile, the artist answered an invite or signed
    // out: the list is of a moment that has passed.
    if (status != 200 || live.live() || connectPending || storedBeat != nullptr || round != inviteRound
        || askedWith != account.token())
        return;

    const auto invite = yb::readNewestInvite (json);
    if (! invite.has_value())
    {
        forgetInvite();
        return;
    }

    // A new invite replaces an old problem line.
    if (invite->code != inviteCode)
        live.sessionError = {};

    inviteId = invite->id;
    inviteProducer = invite->producer;
    inviteCode = invite->code;
}

void MainComponent::answerInvite()
{
    if (inviteCode.isNotEmpty())
        account.request ("/api/invites/" + juce::String (inviteId), {}, {}, "DELETE");

    forgetInvite();
}

void MainComponent::acceptInvite()
{
    const auto code = inviteCode;
    if (code.isEmpty())
        return;

    answerInvite();
    view.codeField.setText (yb::formatCode (code), juce::dontSendNotification);
    connect (code);
}

void MainComponent::stopInvites()
{
    // The service names the producer to stop by one of their invites.
    if (inviteCode.isNotEmpty())
        account.request ("/api/producers/" + juce::String (inviteId), {}, {}, "DELETE");

    forgetInvite();
}

void MainComponent::forgetInvite()
{
    if (inviteCode.isEmpty() && inviteProducer.isEmpty())
        return;

    inviteId = 0;
    inviteProducer = {};
    inviteCode = {};
    ++inviteRound;
}
