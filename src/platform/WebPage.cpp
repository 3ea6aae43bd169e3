#include "platform/WebPage.h"

#include "platform/HttpCall.h"

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <cstdlib>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <sys/syscall.h>
 #include <sys/wait.h>
 #include <unistd.h>

extern char** environ;
#endif

namespace yb
{
bool isOpenableUrl (const juce::String& url)
{
    if (url.length() > maxWebPageUrl)
        return false;

    static const juce::String allowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                        "-._~:/?#[]@!$&'()*+,;=%";
    return url.containsOnly (allowed) && isFetchableUrl (url);
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
// The first executable xdg-open in PATH's folders; empty when there is none.
// Empty entries (which would mean the current folder) are skipped.
std::string findOpener()
{
    const char* path = std::getenv ("PATH");
    juce::StringArray folders;
    folders.addTokens (path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin", ":", {});

    for (const auto& folder : folders)
    {
        if (! folder.startsWithChar ('/'))
            continue;

        const auto candidate = (folder.trimCharactersAtEnd ("/") + "/xdg-open").toStdString();
        struct stat info {};

        if (::stat (candidate.c_str(), &info) == 0 && S_ISREG (info.st_mode) && ::access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }

    return {};
}

// The opener runs as a grandchild in a session of its own, so that it
// outlives nothing of ours, is reaped by the system rather than left a
// zombie, and takes neither our terminal's signals nor our open files.
// Between fork and exec only async-signal-safe calls are made. A pipe that
// closes on exec tells whether the exec happened.
bool launch (const std::string& program, const std::string& url)
{
    int report[2];

    if (::pipe2 (report, O_CLOEXEC) != 0)
        return false;

    std::string programArg = program, urlArg = url;
    char* argv[] = { programArg.data(), urlArg.data(), nullptr };

    const auto child = ::fork();

    if (child == 0)
    {
        ::setsid();

        const auto grandchild = ::fork();

        if (grandchild != 0)
            ::_exit (grandchild > 0 ? 0 : 1);

        const auto devNull = ::open ("/dev/null", O_RDWR);

        if (devNull >= 0)
        {
            ::dup2 (devNull, 0);
            ::dup2 (devNull, 1);
            ::dup2 (devNull, 2);
        }

       #ifdef SYS_close_range
        ::syscall (SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
       #endif
        ::execve (argv[0], argv, environ);

        const int failure = errno;
        [[maybe_unused]] const auto written = ::write (report[1], &failure, sizeof (failure));
        ::_exit (127);
    }

    ::close (report[1]);

    if (child < 0)
    {
        ::close (report[0]);
        return false;
    }

    int status = 0;
    while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}

    int failure = 0;
    ssize_t got = 0;
    while ((got = ::read (report[0], &failure, sizeof (failure))) < 0 && errno == EINTR) {}
    ::close (report[0]);

    // A second fork that failed leaves nothing to read either: the middle
    // child's exit status tells the two apart.
    return WIFEXITED (status) && WEXITSTATUS (status) == 0 && got == 0;
}
} // namespace

bool openWebPage (const juce::String& url)
{
    if (! isOpenableUrl (url))
        return false;

    const auto opener = findOpener();
    return ! opener.empty() && launch (opener, url.toStdString());
}
#else
// No opener binding on this platform yet.
bool openWebPage (const juce::String&) { return false; }
#endif
} // namespace yb
