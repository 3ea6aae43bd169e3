/*
 * Sends requests through yb::httpCall to a child server and checks both the status, returned
 * through a reference, and the body. One test registers a booth, looks it up and decodes its beat
 * down to sample values; the other announces a take, uploads it, marks it done and reads it back.
 * The order of calls matters: a booth must be registered before lookups or takes succeed, and the
 * download and upload URLs come from earlier replies.
 */
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "platform/HttpCall.h"
#include "support/ChildServer.h"

// The app's service call against the test studio's stand-in of the service:
// what the later session tests rely on (the lookup's statuses, a beat
// download, a large take upload) works through the real HTTP client.
namespace
{
juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

class StudioServiceTest : public ::testing::Test
{
protected:
    // The fixture is built anew for each test, so each has its own server object and registers its
    // own booth.
    yb::test::ChildServer studio { { juce::String (YB_STUDIO_DIR) + "/studio.py" } };

    juce::MemoryBlock call (const juce::String& method, const juce::String& pathOrUrl,
                            const juce::MemoryBlock& body, int& status)
    {
        // URLs taken from replies may be absolute and are then used as they are; a path such as
        // /api/booth gets the server's base URL in front.
        const auto url = pathOrUrl.startsWith ("http") ? pathOrUrl : studio.baseUrl() + pathOrUrl;
        return yb::httpCall (method, url, body, "Content-Type: application/json", status, 10000);
    }

    juce::var callJson (const juce::String& method, const juce::String& path, const juce::String& body, int& status)
    {
        // A reply that isn't JSON parses to a void var, so later field checks fail instead of
        // crashing.
        return juce::JSON::parse (call (method, path, bytesOf (body), status).toString());
    }
};
} // namespace

TEST_F (StudioServiceTest, BoothLookupAnswersNotFoundUntilACloudSessionIsRegistered)
{
    ASSERT_TRUE (studio.started());

    // No HTTP status is -1, so a call that never sets it can't pass for an answer.
    int status = -1;
    callJson ("GET", "/api/booth?code=ABCD2345", {}, status);
    EXPECT_EQ (status, 404);

    callJson ("POST", "/studio/booth?code=ABCD2345&beat=clicks&encoding=wav&seconds=1&bpm=90&producer=Kim", {}, status);
    ASSERT_EQ (status, 200);

    const auto booth = callJson ("GET", "/api/booth?code=ABCD2345", {}, status);
    ASSERT_EQ (status, 200);
    EXPECT_EQ (booth["kind"].toString(), "audio");
    EXPECT_EQ ((double) booth["bpm"], 90.0);
    EXPECT_EQ (booth["producer"].toString(), "Kim");

    const auto beat = call ("GET", booth["url"].toString(), {}, status);
    EXPECT_EQ (status, 200);
    ASSERT_GT (beat.getSize(), 4u);

    // The studio's float WAV files (beats and rebuilt takes) must read in JUCE.
    juce::WavAudioFormat wav;
    // The stream reads beat's memory without copying it, so beat must outlive the reader. The
    // final true deletes the stream if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (beat, false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->lengthInSamples, 48000);
    EXPECT_TRUE (reader->usesFloatingPointData);

    juce::AudioBuffer<float> audio (2, 48);
    ASSERT_TRUE (reader->read (&audio, 0, 48, 0, true, true));
    // The first click: 400 Hz, amplitude 0.5 falling to 0 over 20 ms; the
    // second channel at half the first.
    const auto expected = 0.5 * std::sin (juce::MathConstants<double>::twoPi * 400.0 * 10.0 / 48000.0)
                          * (1.0 - 10.0 / 960.0);
    // Sample 10 is 30 degrees into the sine, so the value is 0.5 x 0.5 x (1 - 10/960), about
    // 0.2474, and half that on the second channel.
    EXPECT_NEAR (audio.getSample (0, 10), expected, 1e-6);
    EXPECT_NEAR (audio.getSample (1, 10), expected * 0.5, 1e-6);
}

TEST_F (StudioServiceTest, LargeTakeUploadArrivesWhole)
{
    ASSERT_TRUE (studio.started());

    int status = -1;
    callJson ("POST", "/studio/booth?code=ABCD2345&kind=audio", "RIFF", status);
    ASSERT_EQ (status, 200);

    // This is 3145735 bytes, the size announced in the JSON below; change both together.
    juce::MemoryBlock take (3 * 1024 * 1024 + 7);
    // The pattern repeats every 251 bytes, which doesn't divide power-of-two block sizes, so a
    // lost or swapped block of such a size changes the comparison.
    for (size_t i = 0; i < take.getSize(); ++i)
        take[i] = (char) (i * 31 % 251);

    const auto start = callJson ("POST", "/api/booth/take",
                                 R"({"code":"ABCD2345","name":"take-7.ybt","size":3145735})", status);
    ASSERT_EQ (status, 200);

    call ("PUT", start["url"].toString(), take, status);
    EXPECT_EQ (status, 200);

    callJson ("POST", "/api/booth/take/done", R"({"code":"ABCD2345","name":"take-7.ybt"})", status);
    EXPECT_EQ (status, 200);

    const auto takes = callJson ("GET", "/studio/booth/takes?code=ABCD2345", {}, status)["takes"];
    ASSERT_EQ (takes.size(), 1);
    EXPECT_EQ ((int) takes[0]["received"], (int) take.getSize());
    EXPECT_TRUE ((bool) takes[0]["done"]);

    const auto back = call ("GET", "/studio/booth/takes/" + takes[0]["id"].toString(), {}, status);
    EXPECT_EQ (status, 200);
    EXPECT_EQ (back, take);

    // A code that was never registered is refused, so the earlier successes depended on the booth.
    callJson ("POST", "/api/booth/take", R"({"code":"ZZZZ2222","name":"x","size":1})", status);
    EXPECT_EQ (status, 404);
}
