#pragma once
// The one blocking call to the service's HTTP API and to the storage URLs it
// hands out. Any thread but the message thread; keeps no state. Each request
// it makes has a short-lived thread of its own, which ends the request at the
// call's deadline or when its caller cancels.

#include <juce_core/juce_core.h>

#include <atomic>

namespace yb
{
// How a call ended. Every way but answered gives status 0 and an empty body.
enum class HttpOutcome
{
    answered,         // the server's status and the whole body
    refused,          // the URL, or a redirection's target, is not one httpCall fetches
    noAnswer,         // no connection, or it broke before the body was complete
    tooLarge,         // the body is longer than the call's byte cap
    late,             // the call's deadline passed
    cancelled,        // the caller's cancel flag turned true
    tooManyRedirects, // more than maxHttpRedirects redirections
    unstored,         // the call's sink refused bytes (a full disk)
};

// More than the largest body the service hands out (a thirty-minute beat as a
// 24-bit stereo WAV at 48 kHz is about 520 MB), less than would push a
// desktop into swap.
inline constexpr juce::int64 defaultHttpBodyBytes = juce::int64 (1) << 30;

// Room for any answer of the service's JSON API.
inline constexpr juce::int64 httpJsonBodyBytes = 1 << 20;

inline constexpr int maxHttpRedirects = 5;

struct HttpLimits
{
    // The whole call (connection, redirections and body) ends by this long
    // after it starts, however slowly the bytes keep coming. 0 takes the
    // call's time-out; when that is not positive either, 120 s.
    int deadlineMs = 0;

    // A body longer than this ends the call; a declared Content-Length over
    // it ends the call before the body is read.
    juce::int64 maxBodyBytes = defaultHttpBodyBytes;

    // When set, the call ends within about a second of this turning true.
    // Any thread may set it; the call only reads it.
    const std::atomic<bool>* cancelled = nullptr;

    // When set, receives how the call ended.
    HttpOutcome* outcome = nullptr;

    // When set, the body of the answer (whatever its status) is written here
    // as it arrives instead of being returned, so that a large one never sits
    // in memory whole; the cap still holds, and no more than maxBodyBytes
    // reach the stream. After any outcome but answered it may hold part of a
    // body, which the caller discards.
    juce::OutputStream* sink = nullptr;
};

// Returns the whole response body (nothing when limits name a sink); status
// receives the HTTP status, or 0 when the call failed in any of the ways of
// HttpOutcome. timeoutMs is the connection time-out (and, unless limits say
// otherwise, the whole call's deadline). Only https:// URLs, or http:// to a
// loopback host, are fetched: anything else (file://, ftp://, http to another
// host) gives status 0 and an empty body without touching the disk or the
// network.
//
// Redirections (301, 302, 303, 307, 308) are followed here, at most
// maxHttpRedirects of them, each target through the same check: 303, and 301
// or 302 after a POST, go on as a GET without the body or its Content-
// headers; the others keep method and body. A target on another scheme, host
// or port gets no Authorization, Proxy-Authorization or Cookie header.
juce::MemoryBlock httpCall (const juce::String& method,
                            const juce::String& url,
                            const juce::MemoryBlock& body,
                            const juce::String& extraHeaders,
                            int& status,
                            int timeoutMs,
                            const HttpLimits& limits = {});

// GETs the URL's body into `file`, replacing what it held, through
// httpCall with the file as the sink. True when the answer was a 200 and its
// whole body reached the disk; on any other end the file is deleted, so that
// part of a body is never taken for the whole.
bool httpDownload (const juce::String& url, const juce::String& extraHeaders, const juce::File& file,
                   int timeoutMs, HttpLimits limits = {});

// True for the URLs httpCall will fetch.
bool isFetchableUrl (const juce::String& url);
} // namespace yb
