// The producer's take-related messages as the controller reads them, fed in
// directly: acknowledgements and their checks, the take announcements, and
// the level history of the producer's tracks.

#include <gtest/gtest.h>

#include "protocol/MessageTags.h"
#include "session/MainComponent.h"
#include "support/TempFolder.h"

namespace
{
juce::MemoryBlock acknowledgement (int32_t take, int64_t key, int extraBytes = 0)
{
    juce::MemoryOutputStream out;
    out.writeInt (yb::tags::takeAck);
    out.writeInt (take);
    out.writeInt64 (key);
    for (int i = 0; i < extraBytes; ++i)
        out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock flag (int32_t tag, bool value)
{
    juce::MemoryOutputStream out;
    out.writeInt (tag);
    out.writeBool (value);
    return out.getMemoryBlock();
}

juce::MemoryBlock tracks (bool playing, double ppq, float drums)
{
    yb::TrackState state;
    state.hostReady = true;
    state.hostPlaying = playing;
    state.hostPpq = ppq;
    state.tracks.push_back ({ 0, "Drums", 0, false, false, drums });
    state.tracks.push_back ({ 1, "Bass", 0, false, false, 0.25f });
    return yb::serialize (state);
}

class ProducerTakeMessagesTest : public ::testing::Test
{
protected:
    yb::test::TempFolder home;
    MainComponent controller { MainComponent::Places { .settingsFile = home / "settings",
                                                       .relayUrl = "ws://127.0.0.1:9",
                                                       .apiUrl = "http://127.0.0.1:9",
                                                       .takesFolder = home / "takes" } };

    // Two pieces and the end of take 7 in flight, under keys 10, 20 and -1.
    void putInFlight()
    {
        controller.recorder().outbox().producerAcknowledges();
        for (int64_t key : { 10, 20, -1 })
            controller.recorder().outbox().add (juce::MemoryBlock (100), 7, key);
        controller.recorder().outbox().send (3, [] (const juce::MemoryBlock&) { return true; });
        ASSERT_EQ (controller.recorder().outbox().heldBytes(), 300u);
    }

    float level (const juce::String& track, int64_t slot)
    {
        const auto& activity = controller.session().activity;
        const auto lane = activity.find (track);
        if (lane == activity.end())
            return -1.0f;
        const auto& slots = lane->second->slots;
        return slots.at (slot).value_or (-1.0f);
    }
};
} // namespace

TEST_F (ProducerTakeMessagesTest, OnlyWellFormedAcknowledgementsReachTheOutbox)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock message;
        uint64_t heldAfter;
    };
    const Case cases[] = {
        { "take 0", acknowledgement (0, -1), 300 },
        { "key -2", acknowledgement (7, -2), 300 },
        { "a byte too many", acknowledgement (7, -1, 1), 300 },
        { "unknown key", acknowledgement (7, 25), 300 },
        { "the second covers the first", acknowledgement (7, 20), 100 },
        { "the end of take covers all", acknowledgement (7, -1), 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        controller.recorder().outbox().clear();
        putInFlight();
        controller.fromProducer (c.message);
        EXPECT_EQ (controller.recorder().outbox().heldBytes(), c.heldAfter);
    }
}

TEST_F (ProducerTakeMessagesTest, AnnouncementsSetWhatTakesAreSentAs)
{
    EXPECT_FALSE (controller.recorder().producerTakesFlac());
    controller.fromProducer (flag (yb::tags::flacTakes, false)); // the value is not read
    EXPECT_TRUE (controller.recorder().producerTakesFlac());
    EXPECT_TRUE (controller.recorder().outbox().isAcknowledging());

    controller.fromProducer (flag (yb::tags::numberedTakes, false));
    EXPECT_TRUE (controller.recorder().producerNumbersTakes());
}

TEST_F (ProducerTakeMessagesTest, TrackLevelsArePaintedAlongThePositionsPlayed)
{
    controller.fromProducer (tracks (true, 1.0, 0.5f));
    EXPECT_EQ (level ("Drums", 24), 0.5f);
    EXPECT_EQ (level ("Bass", 24), 0.25f);

    // A small step paints every slot since the last state, never lowering one.
    controller.fromProducer (tracks (true, 1.5, 0.4f));
    EXPECT_EQ (level ("Drums", 24), 0.5f);
    for (int64_t slot = 25; slot <= 36; ++slot)
        EXPECT_EQ (level ("Drums", slot), 0.4f) << slot;

    // A jump of two quarter notes or more, or going back, paints one slot.
    controller.fromProducer (tracks (true, 3.5, 0.9f));
    EXPECT_EQ (level ("Drums", 84), 0.9f);
    EXPECT_EQ (level ("Drums", 60), -1.0f);
    controller.fromProducer (tracks (true, 3.0, 0.7f));
    EXPECT_EQ (level ("Drums", 72), 0.7f);
    EXPECT_EQ (level ("Drums", 78), -1.0f);

    // Stopped: nothing is painted, and the next start paints one slot again.
    controller.fromProducer (tracks (false, 3.2, 0.7f));
    EXPECT_EQ (controller.session().activityPpq, -1.0);
    controller.fromProducer (tracks (true, 3.5, 0.3f));
    EXPECT_EQ (level ("Drums", 82), -1.0f);
}

TEST_F (ProducerTakeMessagesTest, TrackLevelsTheirRowsWouldNotDrawAreNotKept)
{
    // The rows leave out levels below 0.06: a quiet track keeps no slot,
    // however long it plays.
    for (int q = 0; q < 100; ++q)
        controller.fromProducer (tracks (true, q * 0.5, 0.05f));
    EXPECT_TRUE (controller.session().activity.at ("Drums")->slots.empty());
    EXPECT_EQ (controller.session().activity.at ("Bass")->slots.size(), 100u * 12 - 11);

    controller.fromProducer (tracks (true, 60.0, 0.06f));
    EXPECT_EQ (level ("Drums", 60 * 24), 0.06f);
}

TEST_F (ProducerTakeMessagesTest, TrackLevelsStayWithinReachOfThePositionAndTheTracksOfNow)
{
    // An hour at 120 bpm, one state per quarter note: only the last 1024
    // quarter notes are kept.
    for (int q = 0; q <= 7200; ++q)
        controller.fromProducer (tracks (true, q, 0.5f));
    const auto& drums = controller.session().activity.at ("Drums")->slots;
    EXPECT_EQ (drums.begin()->first, (7200 - 1024) * 24);
    EXPECT_EQ (drums.lastSlot(), 7200 * 24);

    // A producer that renames its tracks on every state leaves only the
    // names it sent last.
    for (int i = 0; i < 300; ++i)
    {
        yb::TrackState state;
        state.hostReady = state.hostPlaying = true;
        state.hostPpq = 7200.5;
        state.tracks.push_back ({ 0, "Track " + juce::String (i), 0, false, false, 0.5f });
        controller.fromProducer (yb::serialize (state));
    }
    ASSERT_EQ (controller.session().activity.size(), 1u);
    EXPECT_EQ (controller.session().activity.begin()->first, "Track 299");
}

TEST (WaveformTimeline, PeaksFallIntoTheSlotsTheirSamplesCover)
{
    // 128 samples a quarter note, from two samples before 1.0: the block
    // straddles the boundary between slots 23 and 24.
    yb::WaveformTimeline timeline;
    const float samples[] = { 0.1f, -0.6f, 0.2f, 0.3f, -0.2f, 0.4f };
    const float* channels[] = { samples };
    timeline.add (1.0 - 2.0 / 128.0, 1.0 / 128.0, channels, 1, 6);
    EXPECT_EQ (timeline.slots.at (23), 0.6f);
    EXPECT_EQ (timeline.slots.at (24), 0.4f);

    timeline.add (1.0 - 2.0 / 128.0, 1.0 / 128.0, channels, 1, 1);
    EXPECT_EQ (timeline.slots.at (23), 0.6f) << "a lower peak keeps the higher one";
}
