/*
 * Uses a folder as the queue of takes still to be uploaded. save packs a take's messages into a
 * file there, next rescans the folder and hands out the first valid file, and finished settles it
 * by the HTTP status. Only one upload is out at a time, so next gives nothing more until finished
 * is called. Delivered files and those of a closed session are deleted, refused ones stay on disk
 * but are passed over, and a passing failure holds back the whole queue until the retry time.
 */
#include "takes/BoothOutbox.h"

#include "base/Config.h"
#include "protocol/MessagePack.h"
#include "takes/SafeFiles.h"

namespace yb
{
namespace
{
constexpr int longestNumber = 9; // fits an int32
constexpr int longestId = 8;     // a 32-bit id in hexadecimal

bool isNumber (const juce::String& text, int longest)
{
    return text.isNotEmpty() && text.length() <= longest && text.containsOnly ("0123456789");
}

bool isId (const juce::String& text)
{
    return text.isNotEmpty() && text.length() <= longestId && text.containsOnly ("0123456789abcdef");
}

// "7-1f3a9c2e" or, for a FLAC part, "7-1f3a9c2e-2".
bool isTakeStem (const juce::String& stem, bool part)
{
    // Empty fields are kept, so "7--2" splits into three and then fails on its empty id.
    juce::StringArray fields;
    fields.addTokens (stem, "-", {});

    if (fields.size() != (part ? 3 : 2))
        return false;

    return isNumber (fields[0], longestNumber) && isId (fields[1]) && (! part || isNumber (fields[2], longestNumber));
}

bool startsWith (const juce::MemoryBlock& bytes, const char* magic, size_t length)
{
    return bytes.getSize() >= length && std::memcmp (bytes.getData(), magic, length) == 0;
}
} // namespace

const juce::String BoothOutbox::closedNotice = juce::String::fromUTF8 (
    "That cloud session has closed, so a take didn't reach the producer. It's saved in Music \xe2\x80\xba Yarrowby \xe2\x80\xba My Takes.");
const juce::String BoothOutbox::refusedNotice = juce::String::fromUTF8 (
    "The service turned a take away, so it didn't reach the producer. It's saved in Music \xe2\x80\xba Yarrowby \xe2\x80\xba My Takes.");

std::optional<BoothFileName> readBoothFileName (const juce::String& fileName)
{
    const auto dash = fileName.indexOfChar ('-');

    // Covers both no dash (-1) and nothing before it (0).
    if (dash <= 0)
        return std::nullopt;

    // Split at the first dash only: the code comes before it, and the name keeps its own dashes,
    // as in "take-7-1f3a9c2e-2.flac".
    BoothFileName read { fileName.substring (0, dash), fileName.substring (dash + 1) };

    if (! read.code.containsOnly (codeAlphabet) || read.code.length() > codeLength || ! read.name.startsWith ("take-"))
        return std::nullopt;

    const auto rest = read.name.fromFirstOccurrenceOf ("take-", false, false);
    const bool pack = rest.endsWith (".ybt");
    const bool part = rest.endsWith (".flac");

    // The extension decides the shape: a .flac needs the part number and a .ybt must not have one.
    if (! (pack || part) || ! isTakeStem (rest.upToLastOccurrenceOf (".", false, false), part))
        return std::nullopt;

    return read;
}

bool isUploadable (const juce::String& fileName, const juce::MemoryBlock& bytes)
{
    if (bytes.isEmpty())
        return false;
    if (fileName.endsWith (".flac"))
        return startsWith (bytes, "fLaC", 4);
    // A pack is unpacked in full to prove it readable, while a FLAC part is judged by its first
    // four bytes alone.
    return fileName.endsWith (".ybt") && unpackMessages (bytes).has_value();
}

BoothOutbox::Verdict BoothOutbox::verdictFor (int status)
{
    if (status >= 200 && status < 300)
        return Verdict::delivered;
    // 507 has to be caught before the 5xx test below, which would retry it. What passes every
    // test, such as 400, is refused.
    if (status == 404 || status == 507)
        return Verdict::closed;
    if (status == 0 || (status >= 500 && status < 600))
        return Verdict::later;
    return Verdict::refused;
}

BoothOutbox::BoothOutbox (juce::File folder) : place (std::move (folder)) {}

bool BoothOutbox::save (const juce::String& takeName, const std::vector<juce::MemoryBlock>& messages)
{
    sendSoon();
    // takeName has to be the full name readBoothFileName accepts, session code included, or
    // waiting will refuse the file.
    return place.createDirectory().wasOk() && replaceFileBytes (place.getChildFile (takeName + ".ybt"), packMessages (messages));
}

std::vector<BoothOutbox::Upload> BoothOutbox::waiting()
{
    // Hidden files are the safe writes' temporaries; ".flac.partial" parts
    // belong to a take still recording, or to one the program never finished.
    auto files = place.findChildFiles (juce::File::findFiles, false, "*.ybt;*.flac", juce::File::FollowSymlinks::no);
    // Natural order sends take 2 before take 10 of the same session; plain text order would
    // reverse them.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
    {
        return a.getFileName().compareNatural (b.getFileName()) < 0;
    });

    std::vector<Upload> found;

    for (const auto& file : files)
    {
        if (refusedNames.count (file.getFileName()) > 0)
            continue;

        if (auto name = readBoothFileName (file.getFileName()))
            found.push_back ({ file, std::move (*name) });
        else
            refuse (file);
    }

    return found;
}

// With retryAt at 100, just past the wrap, and nowMs at 4294967290, the difference is -106, so it
// still waits.
std::optional<BoothOutbox::Upload> BoothOutbox::next (juce::uint32 nowMs)
{
    // Compared as a difference, so the counter's wrap every 49 days changes nothing.
    if (inFlight || (retryAt.has_value() && (juce::int32) (nowMs - *retryAt) < 0))
        return std::nullopt;

    auto found = waiting();
    pendingFiles = (int) found.size();

    if (found.empty())
        return std::nullopt;

    inFlight = true;
    return std::move (found.front());
}

BoothOutbox::Verdict BoothOutbox::finished (const juce::File& file, int status, juce::uint32 nowMs)
{
    inFlight = false;
    const auto verdict = verdictFor (status);

    switch (verdict)
    {
        case Verdict::delivered:
        case Verdict::closed:
            file.deleteFile();
            pendingFiles = std::max (0, pendingFiles - 1);
            retryAt.reset();
            break;
        case Verdict::later:
            // The file stays and is still counted as pending; next offers nothing, not even other
            // files, until this time.
            retryAt = nowMs + retryDelayMs;
            break;
        case Verdict::refused:
            refuse (file);
            pendingFiles = std::max (0, pendingFiles - 1);
            retryAt.reset();
            break;
    }

    return verdict;
}

void BoothOutbox::refuse (const juce::File& file)
{
    // Noted before the callback runs, so a scan started from there already skips the file and
    // can't report it twice.
    refusedNames.insert (file.getFileName());

    if (onRefused)
        onRefused (file);
}
} // namespace yb
