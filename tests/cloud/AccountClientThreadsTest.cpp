// The account client's worker and the message thread: answers arrive on the
// message thread one after another, and a client destroyed with requests
// still queued or under way runs none of their answers. Run under
// ThreadSanitizer too.

#include <gtest/gtest.h>

#include "cloud/AccountClient.h"
#include "support/StudioAccounts.h"
#include "support/TempFolder.h"

using yb::test::pumpFor;
using yb::test::pumpUntil;

TEST (AccountClientThreads, DestroyedWithRequestsUnderWayRunsNoAnswer)
{
    yb::test::Studio studio;
    ASSERT_TRUE (studio.started());
    yb::test::StudioAccounts accounts { studio };
    accounts.configure (R"({"me_delay_ms": 150})");

    yb::test::TempFolder home;
    yb::SettingsFile settings { home / "settings" };
    settings.setValue (yb::settingsKeys::accountToken, accounts.makeToken());

    auto answered = std::make_shared<std::vector<int>>();
    auto offThread = std::make_shared<int> (0);
    constexpr int queued = 12;

    {
        yb::AccountClient client (settings, "artist", studio.apiUrl());

        for (int i = 0; i < queued; ++i)
            client.request ("/api/me", {}, [answered, offThread, i] (int status, const juce::var&)
            {
                if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                    ++*offThread;
                if (status == 200)
                    answered->push_back (i);
            });

        // Some answered, some on their way, the rest still queued.
        ASSERT_TRUE (pumpUntil ([&] { return answered->size() >= 2; }, 10000));
    }

    const auto atDestruction = answered->size();
    EXPECT_LT (atDestruction, (size_t) queued);
    pumpFor (1000);

    EXPECT_EQ (answered->size(), atDestruction) << "nothing ran after the client went";
    EXPECT_EQ (*offThread, 0);
    for (size_t i = 0; i < answered->size(); ++i)
        EXPECT_EQ ((*answered)[i], (int) i) << "one after another, in order";
}
