#include "platform/HttpCall.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace yb
{
namespace
{
using Clock = std::chrono::steady_clock;

constexpr int fallbackDeadlineMs = 120000;

// How often the watch looks at a caller's cancel flag.
constexpr auto cancelPoll = std::chrono::milliseconds (20);

// The most one read asks of the stream: JUCE's read blocks until it has all
// it asked for or the body ends.
constexpr int readBytes = 1 << 20;

// The body's block starts this small when no length is declared, and no
// larger than the most a declared length is believed: it grows as the bytes
// arrive, so a server that declares a gigabyte and sends nothing costs little.
constexpr juce::int64 firstBodyBytes = 1 << 16;
constexpr juce::int64 mostBelievedBytes = 1 << 24;

// The piece of a body held on its way to a sink.
constexpr int sinkBytes = 1 << 16;

juce::String hostOf (const juce::String& url)
{
    auto rest = url.fromFirstOccurrenceOf ("://", false, false)
                   .upToFirstOccurrenceOf ("/", false, false)
                   .upToFirstOccurrenceOf ("?", false, false)
                   .upToFirstOccurrenceOf ("#", false, false);

    // user:password@host is no part of a URL the service hands out, and would
    // hide the real host from the check below.
    if (rest.containsChar ('@'))
        return {};

    if (rest.startsWithChar ('['))
        return rest.upToFirstOccurrenceOf ("]", true, false);

    return rest.upToFirstOccurrenceOf (":", false, false);
}

bool isLoopbackHost (const juce::String& host)
{
    if (host.equalsIgnoreCase ("localhost") || host == "[::1]")
        return true;

    juce::StringArray parts;
    parts.addTokens (host, ".", {});

    if (parts.size() != 4 || parts[0] != "127")
        return false;

    for (auto& p : parts)
        if (p.isEmpty() || ! p.containsOnly ("0123456789") || p.length() > 3 || p.getIntValue() > 255)
            return false;

    return true;
}

// "https://host:port" of a fetchable URL: everything before its path.
juce::String rootOf (const juce::String& url)
{
    const auto authority = url.indexOf ("://") + 3;
    const auto end = url.indexOfAnyOf ("/?#", authority);
    return end < 0 ? url : url.substring (0, end);
}

// Scheme, host and port, the port written out when the URL leaves it to the
// scheme, so that https://h and https://h:443 are one origin.
juce::String originOf (const juce::String& url)
{
    const auto scheme = url.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
    const auto host = hostOf (url).toLowerCase();
    const auto afterHost = rootOf (url).fromFirstOccurrenceOf ("://", false, false).substring (host.length());
    auto port = afterHost.fromFirstOccurrenceOf (":", false, false);

    if (port.isEmpty())
        port = scheme == "https" ? "443" : "80";

    return scheme + "://" + host + ":" + port;
}

bool hasScheme (const juce::String& reference)
{
    const auto colon = reference.indexOfChar (':');

    if (colon < 1 || ! juce::CharacterFunctions::isLetter (reference[0]))
        return false;

    for (int i = 1; i < colon; ++i)
        if (! (juce::CharacterFunctions::isLetterOrDigit (reference[i]) || reference[i] == '+'
               || reference[i] == '-' || reference[i] == '.'))
            return false;

    return true;
}

// A Location header read against the URL that answered with it: absolute,
// scheme-relative ("//host/x"), absolute-path, query-only or relative-path.
// "." and ".." segments are left in: curl resolves them in every URL it is
// given, and they cannot change the host that isFetchableUrl checks.
juce::String resolveLocation (const juce::String& base, const juce::String& location)
{
    if (hasScheme (location))
        return location;

    if (location.startsWith ("//"))
        return base.upToFirstOccurrenceOf ("://", false, false) + ":" + location;

    const auto root = rootOf (base);
    const auto baseRest = base.substring (root.length()).upToFirstOccurrenceOf ("#", false, false);
    auto basePath = baseRest.upToFirstOccurrenceOf ("?", false, false);

    if (basePath.isEmpty())
        basePath = "/";

    const auto tailStart = location.indexOfAnyOf ("?#");
    const auto path = tailStart < 0 ? location : location.substring (0, tailStart);
    const auto tail = tailStart < 0 ? juce::String() : location.substring (tailStart);

    if (path.startsWithChar ('/'))
        return root + path + tail;

    if (path.isEmpty())
        return root + (tail.startsWithChar ('?') ? basePath : baseRest) + tail;

    return root + basePath.upToLastOccurrenceOf ("/", true, false) + path + tail;
}

// The header lines (CR LF apart) whose names are not among names.
juce::String withoutHeaders (const juce::String& headers, const juce::StringArray& names)
{
    juce::StringArray kept;

    for (const auto& line : juce::StringArray::fromLines (headers))
        if (line.isNotEmpty() && ! names.contains (line.upToFirstOccurrenceOf (":", false, false).trim(), true))
            kept.add (line);

    return kept.joinIntoString ("\r\n");
}

bool isRedirection (int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Cancels a stream from a thread of its own when the call's deadline passes
// or its caller's flag turns true. JUCE's time-out covers only the connection
// and a minimum rate, and a blocked connect or read returns only once its
// stream is cancelled (which JUCE allows from another thread). The stream
// must outlive the watch.
class StreamWatch
{
public:
    StreamWatch (juce::WebInputStream& streamToWatch, Clock::time_point deadlineToKeep,
                 const std::atomic<bool>* cancelFlag)
        : stream (streamToWatch), deadline (deadlineToKeep), cancelled (cancelFlag), thread ([this] { watch(); })
    {
    }

    ~StreamWatch() { stop(); }

    StreamWatch (const StreamWatch&) = delete;
    StreamWatch& operator= (const StreamWatch&) = delete;

    // Ends the watch: late or cancelled when it cancelled the stream,
    // answered when it left the stream alone.
    HttpOutcome stop()
    {
        {
            const std::scoped_lock hold (lock);
            stopping = true;
        }

        wake.notify_one();

        if (thread.joinable())
            thread.join();

        return verdict;
    }

private:
    void watch()
    {
        std::unique_lock hold (lock);

        while (! stopping)
        {
            if (cancelled != nullptr && cancelled->load())
                verdict = HttpOutcome::cancelled;
            else if (Clock::now() >= deadline)
                verdict = HttpOutcome::late;

            if (verdict != HttpOutcome::answered)
            {
                hold.unlock();
                stream.cancel();
                return;
            }

            wake.wait_until (hold, cancelled != nullptr ? std::min (deadline, Clock::now() + cancelPoll) : deadline);
        }
    }

    juce::WebInputStream& stream;
    const Clock::time_point deadline;
    const std::atomic<bool>* const cancelled;

    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;                        // guarded by lock
    HttpOutcome verdict = HttpOutcome::answered;  // written by the watch's thread, read after it is joined
    std::thread thread;                           // last: starts once the fields above exist
};

// One request and its answer, no redirection followed.
struct Exchange
{
    HttpOutcome outcome = HttpOutcome::noAnswer;
    int status = 0;
    juce::String location; // set for a redirection that names its target
    juce::MemoryBlock body;
};

// Reads the body into exchange.body, never holding more than cap + 1 bytes.
HttpOutcome readBody (juce::WebInputStream& stream, Exchange& exchange, juce::int64 cap)
{
    const auto declared = stream.getTotalLength();

    if (declared > cap)
        return HttpOutcome::tooLarge;

    auto& body = exchange.body;
    juce::int64 size = 0;
    body.setSize ((size_t) std::min ({ cap + 1, declared >= 0 ? declared + 1 : firstBodyBytes, mostBelievedBytes }));

    for (;;)
    {
        if (size == (juce::int64) body.getSize())
            body.setSize ((size_t) std::min (cap + 1, std::max (size * 2, firstBodyBytes)));

        const auto room = (int) std::min<juce::int64> ((juce::int64) body.getSize() - size, readBytes);
        const auto got = stream.read (static_cast<char*> (body.getData()) + size, room);

        if (got <= 0)
            break;

        size += got;

        if (size > cap)
            return HttpOutcome::tooLarge;
    }

    body.setSize ((size_t) size);
    return HttpOutcome::answered;
}

// Writes the body to the sink as it arrives, never more than cap bytes of it.
HttpOutcome streamBody (juce::WebInputStream& stream, juce::OutputStream& sink, juce::int64 cap)
{
    if (stream.getTotalLength() > cap)
        return HttpOutcome::tooLarge;

    juce::HeapBlock<char> piece (sinkBytes);
    juce::int64 size = 0;

    for (;;)
    {
        const auto got = stream.read (piece, sinkBytes);

        if (got <= 0)
            return HttpOutcome::answered;

        size += got;

        if (size > cap)
            return HttpOutcome::tooLarge;

        if (! sink.write (piece, (size_t) got))
            return HttpOutcome::unstored;
    }
}

Exchange fetchOnce (const juce::String& method, const juce::String& url, const juce::MemoryBlock* body,
                    const juce::String& headers, int timeoutMs, Clock::time_point deadline, const HttpLimits& limits,
                    juce::int64 cap)
{
    Exchange result;

    auto request = juce::URL::createWithoutParsing (url);

    if (body != nullptr && body->getSize() > 0)
        request = request.withPOSTData (*body);

    juce::WebInputStream stream (request, false);
    stream.withCustomRequestCommand (method).withNumRedirectsToFollow (0);

    if (headers.isNotEmpty())
        stream.withExtraHeaders (headers);

    if (timeoutMs != 0)
        stream.withConnectionTimeout (timeoutMs);

    StreamWatch watch (stream, deadline, limits.cancelled);

    if (stream.connect (nullptr))
        result.status = stream.getStatusCode();

    if (isRedirection (result.status))
        result.location = stream.getResponseHeaders()["Location"].trim();

    if (result.status <= 0)
        result.outcome = HttpOutcome::noAnswer;
    else if (result.location.isNotEmpty())
        result.outcome = HttpOutcome::answered; // the body of a redirection is never read
    else if (limits.sink != nullptr)
        result.outcome = streamBody (stream, *limits.sink, cap);
    else
        result.outcome = readBody (stream, result, cap);

    if (const auto stopped = watch.stop(); stopped != HttpOutcome::answered)
        result.outcome = stopped;
    else if (result.outcome == HttpOutcome::answered && stream.isError())
        result.outcome = HttpOutcome::noAnswer; // the connection broke inside the body

    return result;
}
} // namespace

bool isFetchableUrl (const juce::String& url)
{
    if (url.startsWithIgnoreCase ("https://"))
        return hostOf (url).isNotEmpty();

    if (url.startsWithIgnoreCase ("http://"))
        return isLoopbackHost (hostOf (url));

    return false;
}

juce::MemoryBlock httpCall (const juce::String& method,
                            const juce::String& url,
                            const juce::MemoryBlock& body,
                            const juce::String& extraHeaders,
                            int& status,
                            int timeoutMs,
                            const HttpLimits& limits)
{
    HttpOutcome unused = HttpOutcome::answered;
    auto& outcome = limits.outcome != nullptr ? *limits.outcome : unused;

    const auto budgetMs = limits.deadlineMs > 0 ? limits.deadlineMs : timeoutMs > 0 ? timeoutMs : fallbackDeadlineMs;
    const auto deadline = Clock::now() + std::chrono::milliseconds (budgetMs);
    const auto cap = std::clamp<juce::int64> (limits.maxBodyBytes, 0, std::numeric_limits<juce::int64>::max() - 1);

    auto fail = [&] (HttpOutcome why)
    {
        status = 0;
        outcome = why;
        return juce::MemoryBlock();
    };

    // JUCE would follow redirections through curl, to any scheme curl knows
    // (ftp:// among them) and any host: each hop is taken here instead, through
    // the same check as the first.
    auto hopMethod = method;
    auto hopUrl = url;
    auto hopHeaders = extraHeaders;
    const juce::MemoryBlock* hopBody = &body;

    for (int redirections = 0;; ++redirections)
    {
        if (! isFetchableUrl (hopUrl))
            return fail (HttpOutcome::refused);

        if (limits.cancelled != nullptr && limits.cancelled->load())
            return fail (HttpOutcome::cancelled);

        if (Clock::now() >= deadline)
            return fail (HttpOutcome::late);

        auto answer = fetchOnce (hopMethod, hopUrl, hopBody, hopHeaders, timeoutMs, deadline, limits, cap);

        if (answer.outcome != HttpOutcome::answered)
            return fail (answer.outcome);

        if (answer.location.isEmpty())
        {
            status = answer.status;
            outcome = HttpOutcome::answered;
            return std::move (answer.body);
        }

        if (redirections == maxHttpRedirects)
            return fail (HttpOutcome::tooManyRedirects);

        const auto next = resolveLocation (hopUrl, answer.location);

        // As browsers do: a 303 asks for a GET of the new place, and 301 and
        // 302 after a POST are taken the same way; the body and the headers
        // that describe it stay behind. 307 and 308 repeat the request as it was.
        if (answer.status == 303 || ((answer.status == 301 || answer.status == 302) && hopMethod == "POST"))
        {
            hopMethod = "GET";
            hopBody = nullptr;
            hopHeaders = withoutHeaders (hopHeaders, { "Content-Type", "Content-Length", "Content-Encoding",
                                                       "Content-Language", "Content-Location" });
        }

        // A signed storage URL on another host needs no account token, and
        // must not be handed one.
        if (originOf (next) != originOf (hopUrl))
            hopHeaders = withoutHeaders (hopHeaders, { "Authorization", "Proxy-Authorization", "Cookie" });

        hopUrl = next;
    }
}

bool httpDownload (const juce::String& url, const juce::String& extraHeaders, const juce::File& file,
                   int timeoutMs, HttpLimits limits)
{
    int status = 0;
    {
        juce::FileOutputStream out (file);

        if (out.openedOk() && out.setPosition (0) && out.truncate().wasOk())
        {
            limits.sink = &out;
            httpCall ("GET", url, {}, extraHeaders, status, timeoutMs, limits);
            out.flush();

            if (! out.getStatus().wasOk())
            {
                status = 0;

                if (limits.outcome != nullptr)
                    *limits.outcome = HttpOutcome::unstored;
            }
        }
    }

    if (status != 200)
        file.deleteFile();

    return status == 200;
}
} // namespace yb
