// The backup thread beside the message thread: downloads asked for, the
// listing and the counters read, and a stop, all while a run uploads and
// downloads against the studio. Run under ThreadSanitizer by the test script.

#include <gtest/gtest.h>

#include "cloud/CloudSync.h"
#include "support/CloudTakes.h"
#include "support/StudioAccounts.h"
#include "support/TempFolder.h"

TEST (CloudSyncThreads, TheControllersCallsMeetARunWithoutARace)
{
    yb::test::Studio studio;
    ASSERT_TRUE (studio.started());
    const auto token = yb::test::StudioAccounts (studio).makeToken ("email=mira%40example.com");

    yb::test::TempFolder a, b;
    for (int n = 1; n <= 3; ++n)
        yb::test::writeTake (a.get(), { "Demo", "take-" + juce::String (n) + "-bar1", "s", 1, (float) n });

    juce::CriticalSection folders;
    yb::CloudSync first (a.get(), folders);
    ASSERT_TRUE (first.start (studio.apiUrl(), token));
    while (first.running)
    {
        (void) first.backedUp.load();
        (void) first.takes();
        juce::Thread::sleep (1);
    }
    ASSERT_EQ (first.backedUp.load(), 3);

    // The second computer asks for all three while its run goes; the song
    // lock is taken here too, as song filing does.
    yb::CloudSync second (b.get(), folders);
    ASSERT_TRUE (second.start (studio.apiUrl(), token));
    second.want ({ "take-1-bar1", "take-2-bar1" });

    for (int i = 0; second.running && i < 20000; ++i)
    {
        second.want ({ "take-3-bar1" });
        (void) second.wanted();
        (void) second.problems();
        {
            const juce::ScopedLock held (folders);
            (void) yb::Songs (b.get()).list();
        }
        juce::Thread::sleep (1);
    }

    // Whatever is still wanted comes with the next run.
    second.stop (20000);
    ASSERT_TRUE (second.start (studio.apiUrl(), token));
    while (second.running)
        juce::Thread::sleep (5);

    EXPECT_TRUE (second.wanted().isEmpty());
    EXPECT_FALSE (second.downloadFailed.load());
    EXPECT_EQ (second.localTakes.load(), 3);
    EXPECT_GT (second.generation.load(), 0);
}
