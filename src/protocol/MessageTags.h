#pragma once
// The four-character tags that open every session message, and the magic of a
// packed file. Any thread: constants only.

#include <cstdint>

namespace yb
{
// A tag is compared as an int32 whose most significant byte is the first
// character; since the int32 travels little-endian, the wire shows the
// characters reversed ("RSHI" arrives as I, H, S, R).
constexpr int32_t makeTag (const char (&text)[5])
{
    return (int32_t) (((uint32_t) (uint8_t) text[0] << 24) | ((uint32_t) (uint8_t) text[1] << 16)
                      | ((uint32_t) (uint8_t) text[2] << 8) | (uint32_t) (uint8_t) text[3]);
}

namespace tags
{
inline constexpr int32_t hello = makeTag ("RSHI");
inline constexpr int32_t welcome = makeTag ("RSWK");
inline constexpr int32_t peerName = makeTag ("RSAI");
inline constexpr int32_t piece = makeTag ("RSP2");
inline constexpr int32_t flacPiece = makeTag ("RSPF");
inline constexpr int32_t opusPiece = makeTag ("RSPO");
inline constexpr int32_t beatEnded = makeTag ("RSBE");
inline constexpr int32_t beatRequest = makeTag ("RSBR");
inline constexpr int32_t beatQuality = makeTag ("RSBQ");
inline constexpr int32_t connectionReport = makeTag ("RSCN");
inline constexpr int32_t transportRequest = makeTag ("RSTR");
inline constexpr int32_t trackMute = makeTag ("RSTM");
inline constexpr int32_t takeEnd = makeTag ("RSTE");
inline constexpr int32_t numberedTake = makeTag ("RSTP");
inline constexpr int32_t takeAck = makeTag ("RSAK");
inline constexpr int32_t flacTakes = makeTag ("RSFT");
inline constexpr int32_t numberedTakes = makeTag ("RSNT");
inline constexpr int32_t record = makeTag ("RSRC");
inline constexpr int32_t playbackAllowed = makeTag ("RSPS");
inline constexpr int32_t projectInfo = makeTag ("RSSG");
inline constexpr int32_t loopInfo = makeTag ("RSLP");
inline constexpr int32_t voiceInvite = makeTag ("RSVI");
inline constexpr int32_t trackState = makeTag ("RSTK");

// Not a message: the first int32 of a file of packed messages.
inline constexpr int32_t pack = makeTag ("YBM1");
} // namespace tags

static_assert (tags::hello == 0x52534849);
static_assert (tags::pack == 0x59424D31);
} // namespace yb
