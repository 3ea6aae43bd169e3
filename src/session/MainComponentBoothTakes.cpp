// The takes of a cloud session: a pack session's take kept as the messages
// the producer's plug-in would have had, an audio session's take as FLAC parts
// padded from the beat's start; both wait in the outbox folder and go to the
// producer's session over HTTP, one file at a time, on a pool of their own.

#include "session/MainComponent.h"

#include "protocol/SessionMessages.h"
#include "session/BoothUpload.h"

namespace
{
// Every 40 ticks of the 20 Hz timer.
constexpr int uploadTicks = 40;
} // namespace

juce::File MainComponent::boothOutbox() const
{
    return boothUploads.folder();
}

juce::String MainComponent::boothTakeName() const
{
    const auto id = (juce::uint32) takes.takeIdentity();
    return boothTakeCode + "-take-" + juce::String (takes.takeNumber()) + "-" + juce::String::toHexString ((juce::int64) id);
}

void MainComponent::startBoothTake()
{
    boothTake = storedBeat != nullptr;
    boothMessages.clear();
    boothMessages.shrink_to_fit();

    if (! boothTake)
        return;

    boothTakeCode = live.boothCode;

    // An audio session's take goes as FLAC parts written as it records; only
    // a pack session keeps the messages, which for a long float take run to
    // hundreds of megabytes.
    if (! boothIsAudio)
    {
        boothMessages.push_back (yb::serialize (yb::PeerName { artistName }));
        return;
    }

    if (! boothOutbox().createDirectory().wasOk())
        takeNotice = yb::TakeOutbox::lossNotice;

    takes.copyInto (std::make_unique<yb::PaddedTake> (engine.sampleRate.load(), [this, name = boothTakeName()] (int n)
    {
        return boothOutbox().getChildFile (name + "-" + juce::String (n) + ".flac.partial");
    }));
}

void MainComponent::finishBoothTake()
{
    if (auto copy = takes.releaseCopy())
    {
        // Only parts given their final names are ever sent.
        if (copy->complete().size() != copy->files().size())
            takeNotice = yb::TakeOutbox::lossNotice;
        boothUploads.sendSoon();
    }
    else if (boothTake)
    {
        saveBoothTake();
    }

    boothTake = false;
    boothMessages.clear();
    boothMessages.shrink_to_fit();
}

void MainComponent::saveBoothTake()
{
    if (! boothUploads.save (boothTakeName(), boothMessages))
        takeNotice = yb::TakeOutbox::lossNotice;
}

void MainComponent::sendBoothTakes()
{
    if (tickCount % uploadTicks != 0)
        return;

    auto upload = boothUploads.next (juce::Time::getMillisecondCounter());

    if (! upload.has_value())
        return;

    uploadPool->addJob ([this, apiUrl = places.apiUrl, upload = std::move (*upload), alive = alive, quitting = quitting]
    {
        const auto status = yb::uploadBoothTake (apiUrl, upload.file, upload.name, quitting.get());

        juce::MessageManager::callAsync ([this, file = upload.file, status, alive]
        {
            if (*alive)
                boothTakeSent (file, status);
        });
    });
}

void MainComponent::boothTakeSent (const juce::File& file, int status)
{
    if (boothUploads.finished (file, status, juce::Time::getMillisecondCounter()) == yb::BoothOutbox::Verdict::closed)
        takeNotice = yb::BoothOutbox::closedNotice;
}
