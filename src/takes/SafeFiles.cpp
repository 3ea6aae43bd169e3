/*
 * Replaces the content of files, and creates or moves them without overwriting others. Text, bytes
 * and JSON all pass through replaceWith(), which fills a hidden neighbour with writeAndSync() and
 * renames it over the target only once that succeeded, so a failed write leaves the old file as it
 * was. Moves go through renameNoReplace(), whose errno tells moveWithoutReplacing() why it failed.
 */
#include "takes/SafeFiles.h"

#include "base/Json.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace yb
{
namespace
{
constexpr const char* temporarySuffix = ".tmp";
constexpr const char* noteSuffix = ".pending";
constexpr juce::int64 largestJsonFile = 1 << 20;

juce::File temporaryFor (const juce::File& file)
{
    // "song.json" becomes something like ".song.json.1f3a9c2e.tmp". Staying in the same folder
    // keeps the rename within one file system, and the random tag keeps two writers apart.
    const auto tag = juce::String::toHexString (juce::Random::getSystemRandom().nextInt());
    return file.getSiblingFile ("." + file.getFileName() + "." + tag + temporarySuffix);
}

bool writeAndSync (const juce::File& file, const void* data, size_t size)
{
    juce::FileOutputStream out (file);

    if (! out.openedOk())
        return false;

    // The stream opens an existing file at its end, so it is wound back and emptied first.
    out.setPosition (0);
    out.truncate();
    const bool written = out.write (data, size);
    out.flush(); // also forces the bytes to the disk
    return written && out.getStatus().wasOk();
}

bool replaceWith (const juce::File& file, const void* data, size_t size)
{
    const auto temporary = temporaryFor (file);

    if (! writeAndSync (temporary, data, size)
        || std::rename (temporary.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
    {
        temporary.deleteFile();
        return false;
    }

    return true;
}

bool sameEntry (const juce::File& a, const juce::File& b)
{
    struct stat first {}, second {};
    // An inode number is unique only within its device, so both have to match.
    return ::stat (a.getFullPathName().toRawUTF8(), &first) == 0
        && ::stat (b.getFullPathName().toRawUTF8(), &second) == 0
        && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool renameNoReplace (const char* from, const char* to)
{
   #if JUCE_LINUX
    return ::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
   #else
    // Without an exclusive rename the check and the move are two steps.
    struct stat info {};
    // lstat does not follow links, so a link at the target counts as taken even when it leads
    // nowhere.
    if (::lstat (to, &info) == 0)
    {
        // moveWithoutReplacing() reads errno, so this has to look like a failed exclusive rename.
        errno = EEXIST;
        return false;
    }
    return std::rename (from, to) == 0;
   #endif
}
} // namespace

bool replaceFileContent (const juce::File& file, const juce::String& text)
{
    const auto utf8 = text.toUTF8();
    // sizeInBytes() counts the closing null, which must not reach the file.
    return replaceWith (file, utf8.getAddress(), utf8.sizeInBytes() - 1);
}

bool replaceFileBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    return replaceWith (file, bytes.getData(), bytes.getSize());
}

bool createNewFile (const juce::File& file)
{
    // O_EXCL makes the check and the creation one step, so of two callers only one succeeds.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

    if (fd < 0)
        return false;

    ::close (fd);
    return true;
}

bool moveWithoutReplacing (const juce::File& from, const juce::File& to)
{
    const auto source = from.getFullPathName();
    const auto target = to.getFullPathName();

    // errno is read right after this fails; another system call in between could overwrite it.
    if (renameNoReplace (source.toRawUTF8(), target.toRawUTF8()))
        return true;

    // A file system that ignores case sees the target of "demo" -> "Demo" as
    // the source itself; only then is a plain rename safe.
    const bool caseOnly = errno == EEXIST && source != target && source.equalsIgnoreCase (target)
                       && sameEntry (from, to);
    return caseOnly && std::rename (source.toRawUTF8(), target.toRawUTF8()) == 0;
}

bool isOwnTemporaryFile (const juce::File& file)
{
    const auto name = file.getFileName();
    return name.startsWithChar ('.') && (name.endsWith (temporarySuffix) || name.endsWith (noteSuffix));
}

// Line ends are first reduced to LF, so that a CR LF from the formatter does not turn into CR CR
// LF.
bool writeJsonFile (const juce::File& file, const juce::var& value)
{
    // Escaped strings hold no raw line ends, so every line end is layout.
    const auto text = juce::JSON::toString (value, false, 15).replace ("\r\n", "\n").replace ("\n", "\r\n");
    return replaceFileContent (file, text + "\r\n");
}

std::optional<juce::var> readJsonObject (const juce::File& file)
{
    // The size is checked before loading, to keep a huge file out of memory; exactly 1,048,576
    // bytes still passes.
    if (! file.existsAsFile() || file.getSize() > largestJsonFile)
        return std::nullopt;

    auto parsed = parseJson (file.loadFileAsString());

    if (! parsed || parsed->getDynamicObject() == nullptr)
        return std::nullopt;

    return parsed;
}
} // namespace yb
