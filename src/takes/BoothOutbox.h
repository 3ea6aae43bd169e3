#pragma once
// The cloud-session outbox: the ".to-send" folder where the takes of a cloud
// session wait, as packed message files (".ybt") or FLAC parts, until the
// service has them. Says which file goes next, keeps the retry time and the
// files the service refused, and judges each upload's result. The class is
// for the message thread only; the two readers are pure (any thread).

#include <juce_core/juce_core.h>

#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <vector>

namespace yb
{
// A file name of the outbox read back: the session code, then the take's own
// name as the service files it ("take-7-1f3a9c2e.ybt", "take-7-1f3a9c2e-2.flac").
struct BoothFileName
{
    juce::String code;
    juce::String name;
};

// Nothing unless the name is a code of the code alphabet, "-take-", a take
// number, "-", a take id in lower-case hexadecimal, then ".ybt" or "-" and a
// part number and ".flac"; numbers of at most nine digits, ids of at most eight.
std::optional<BoothFileName> readBoothFileName (const juce::String& fileName);

// Whether a file's bytes may go to the service as that take: a ".ybt" that
// unpacks as messages, a ".flac" that starts as one. Never an empty file.
bool isUploadable (const juce::String& fileName, const juce::MemoryBlock& bytes);

class BoothOutbox
{
public:
    // What an upload's status means for its file.
    enum class Verdict
    {
        delivered, // 2xx: the service has it; the file goes
        closed,    // 404, 507: the session closed or is full; the file goes, with a notice
        later,     // no answer (0) or 5xx: kept, and nothing is tried for a while
        refused,   // any other status: kept for a later run, reported, the next file goes on
    };
    static Verdict verdictFor (int status);

    // The status the upload reports for a file it could not read or would not send.
    static constexpr int unreadable = -1;
    static constexpr juce::uint32 retryDelayMs = 30000;
    // Larger than any take (an hour of 32-bit float pieces at 96 kHz is
    // 1.4 GB), and no larger than the HTTP stack states a body's length, as an int.
    static constexpr juce::int64 largestFile = std::numeric_limits<int>::max();

    static const juce::String closedNotice;
    static const juce::String refusedNotice;

    explicit BoothOutbox (juce::File folder);

    const juce::File& folder() const { return place; }

    // Writes a pack take's messages as `takeName` + ".ybt", whole or not at
    // all, and has it looked at soon. False when it could not be written.
    bool save (const juce::String& takeName, const std::vector<juce::MemoryBlock>& messages);

    // A file of the outbox with its name read back.
    struct Upload
    {
        juce::File file;
        BoothFileName name;
    };

    // The outbox's files that wait to be sent, in the order they go: by
    // name, numbers compared as numbers, so part 2 never goes before part 1.
    // Files of unreadable names are refused here (and reported) once.
    std::vector<Upload> waiting();

    // The file to upload now: nothing while one is under way, before the
    // retry time, or when none waits. Counts the waiting files.
    std::optional<Upload> next (juce::uint32 nowMs);

    // The result of the upload under way; deletes the file when it is done with.
    Verdict finished (const juce::File& file, int status, juce::uint32 nowMs);

    // A new take waits: it is looked at on the next turn, whatever failed before.
    void sendSoon() { retryAt.reset(); }

    bool uploading() const { return inFlight; }
    // The files found waiting at the last look.
    int pending() const { return pendingFiles; }

    // A file is kept that will not be sent in this run.
    std::function<void (const juce::File&)> onRefused;

private:
    void refuse (const juce::File& file);

    juce::File place;
    bool inFlight = false;
    std::optional<juce::uint32> retryAt; // millisecond counter
    std::set<juce::String> refusedNames;
    int pendingFiles = 0;
};
} // namespace yb
