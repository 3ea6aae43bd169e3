// Writes a seed corpus of valid session messages for the fuzz targets, one
// folder per target under the folder given as the only argument. Run by
// scripts/fuzz before fuzzing; one thread.

#include "beat/UdpDatagram.h"
#include "base/Json.h"
#include "protocol/MessagePack.h"
#include "protocol/MessageTags.h"
#include "protocol/PieceMessages.h"
#include "protocol/SessionMessages.h"
#include "protocol/TrackState.h"
#include "voice/MumbleWire.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <map>

namespace
{
// The fields fit one timeline at 48 kHz, 120 beats a minute and 4/4: take 2 starts at sample
// 96000, which is 2 seconds, quarter note 4 and bar 1. Zero samples is allowed and gives a piece
// with channels but no audio.
yb::Piece sinePiece (int channels, int samples, int take)
{
    yb::Piece piece;
    piece.take = take;
    piece.startSample = 48000 * take;
    piece.ppq = 2.0 * take;
    piece.bar = take / 2;
    // setSize does not clear the buffer, so the loop below has to write every sample of every
    // channel for the seeds to be the same on each run.
    piece.audio.setSize (channels, samples);

    // Each channel runs at a multiple of the first one's frequency, so swapped or merged channels
    // would differ from the source. The 0.5 keeps samples well inside the full scale that the FLAC
    // target checks.
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < samples; ++i)
            piece.audio.setSample (channel, i, 0.5f * std::sin (0.05f * (float) (i * (channel + 1))));

    return piece;
}

// What a voice room server sends: a control message, then a relayed voice
// packet in a UDPTunnel message (the last of a talk spurt, or not).
juce::MemoryBlock voiceRoomStream (bool last)
{
    const uint8_t opus[] = { 0x78, 0x01, 0x02, 0x03, 0x04 };
    // The packet is built as a client sends it. A server's relayed copy also names the speaker, as
    // a varint right after the first byte, so the lines below split the packet there and put
    // session 300 in between. 300 is above 127, the most a one-byte varint holds, so the seed also
    // covers a longer one.
    const auto ours = yb::mumble::clientVoicePacket (42, opus, sizeof (opus), last);
    std::string relayed = ours.substr (0, 1);
    yb::mumble::appendVarint (relayed, 300);
    relayed += ours.substr (1);
    const auto stream = yb::mumble::frameMessage (yb::mumble::MessageType::ping, std::string ("\x08\x01", 2))
                      + yb::mumble::frameMessage (yb::mumble::MessageType::udpTunnel, relayed);
    // The block copies the bytes, so it outlives the local string.
    return { stream.data(), stream.size() };
}

// The producer's small messages have no writers of their own: a tag, then
// whatever follows it, zero-filled to the message's size.
juce::MemoryBlock tagged (int32_t tag, size_t size, std::initializer_list<std::pair<size_t, uint8_t>> bytes = {})
{
    juce::MemoryOutputStream out;
    out.writeInt (tag);
    auto block = out.getMemoryBlock();
    // Growing with true zero-fills the new bytes. A size below 4 would cut the tag itself.
    block.setSize (size, true);

    // Offsets count from the start of the block, tag included, and are not checked, so each must
    // be below size. With size 5 and { 4, 1 } the message is the four tag bytes and then a 1.
    for (const auto& [offset, value] : bytes)
        static_cast<uint8_t*> (block.getData())[offset] = value;

    return block;
}

// Tag, take and key make 4 + 4 + 8 = 16 bytes, the one size the ProducerMessages target lets an
// accepted acknowledgement have.
juce::MemoryBlock takeAck (int32_t take, int64_t key)
{
    juce::MemoryOutputStream out;
    out.writeInt (yb::tags::takeAck);
    out.writeInt (take);
    out.writeInt64 (key);
    return out.getMemoryBlock();
}

// A short take in one of the formats a downloaded take may come in.
juce::MemoryBlock takeFile (juce::AudioFormat&& format, double rate, int channels, int bits)
{
    juce::MemoryBlock bytes;
    const auto piece = sinePiece (channels, 600, 0);
    // The writer owns the stream, and the stream writes into bytes, so bytes must outlive both.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        new juce::MemoryOutputStream (bytes, false), rate, (unsigned int) channels, bits, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (piece.audio, 0, piece.audio.getNumSamples());
    // The writer must go before bytes is returned: its destructor completes the file and frees the
    // stream, which settles the block's final size. Left to the end of the function, that would
    // happen after the return value was taken.
    writer.reset();
    return bytes;
}

// The terminating zero is left out, since the targets get their input as a pointer and a size.
juce::MemoryBlock text (const char* url)
{
    return { url, std::strlen (url) };
}

yb::TrackState someTracks()
{
    yb::TrackState state;
    state.hostReady = true;
    state.mutingAllowed = true;
    state.hostPlaying = true;
    state.hostPpq = 17.25;
    // The values sit on the edges the track state target checks: levels at 0, 1 and between,
    // colours within 24 bits, an empty name and a non-ASCII one, and indices with gaps.
    state.tracks = { { 0, "Drums", 0xff0000, false, false, 0.5f },
                     { 3, "Bass \xc3\xa9", 0x00ff00, true, false, 0.0f },
                     { 7, "", 0x0000ff, false, true, 1.0f } };
    return state;
}

// A run of beat datagrams as fuzz_BeatDatagram reads it: each one after its
// 2-byte length. Single-fragment messages numbered by their sequence number,
// and empty entries that only let the target's clock run on.
juce::MemoryBlock datagramRun (const std::vector<int32_t>& seqs, int32_t startSeq, int idleTurns)
{
    juce::MemoryOutputStream out;
    // The length is written as 16 bits, low byte first, so a datagram must fit in that. An empty
    // block becomes just two zero bytes.
    const auto entry = [&out] (const juce::MemoryBlock& datagram) {
        out.writeShort ((short) datagram.getSize());
        out.write (datagram.getData(), datagram.getSize());
    };

    for (const auto seq : seqs)
    {
        // The first byte is the low byte of the sequence number, which tells the payloads apart:
        // -3 gives 0xfd. The fragment only points at this array, so the datagram has to be made
        // within the same turn of the loop.
        const uint8_t payload[] = { (uint8_t) seq, 1, 2, 3, 4, 5, 6, 7 };
        yb::udp::Fragment f;
        f.stream = 9;
        f.seq = seq;
        f.startSeq = startSeq;
        f.count = 1;
        f.payload = payload;
        f.payloadSize = (int) sizeof (payload);
        entry (yb::udp::makeBeat (juce::MemoryBlock ("TTTTTTTT", 8), f));
    }

    for (int i = 0; i < idleTurns; ++i)
        entry ({});

    return out.getMemoryBlock();
}

juce::MemoryBlock textBlock (const juce::String& text)
{
    // The byte count is used rather than the character count, as the two differ once the text
    // holds anything beyond ASCII.
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// The relay's control texts, and JSON nested at, just past and far past the
// reader's bound (far enough to run JUCE's reader off the stack), so that the
// fuzzer starts at the depths where mistakes would show.
std::vector<juce::MemoryBlock> jsonSeeds()
{
    const auto repeated = [] (const juce::String& text, int times) { return juce::String::repeatedString (text, times); };
    // A depth of 2 gives [[]] here and {"a":{"a":1}} below. The innermost 1 is no container, so
    // both builders nest exactly as deep as asked, by the same count as checkDepth in the
    // parseJson target.
    const auto arrays = [&] (int depth) { return repeated ("[", depth) + repeated ("]", depth); };
    const auto objects = [&] (int depth) { return repeated ("{\"a\":", depth) + "1" + repeated ("}", depth); };
    const auto limit = yb::maxJsonDepth;

    std::vector<juce::MemoryBlock> seeds;

    // The last text puts brackets, braces, an escaped quote and a backslash inside strings, where
    // a depth count that does not follow quoting and escapes would go wrong.
    for (const auto* text : { R"({"ok": true, "peer": false, "udp": {"id": "0a1b", "ip": "", "port": 7000}})",
                              R"({"move": {"url": "wss://relay.example.test/r", "ticket": "T-42"}})",
                              R"({"error": "Room is full"})", R"({"peer": true})", R"({"udp_peer": true})",
                              R"({"voice": {"url": "wss://voice.example/room", "producer": "p", "artist": "a"}})",
                              R"({"udp_direct": {"key": "ab-cd", "to": [["10.0.0.1", 5000], ["::1", 5001]]}})",
                              R"(["\"[[", '{{', "\\", "\u00e9"])" })
        seeds.push_back (textBlock (juce::String::fromUTF8 (text)));

    // The object around limit - 1 arrays reaches exactly the limit with mixed containers. The 1000
    // brackets inside a string are only text, so that seed is one level deep.
    for (const auto& text : { arrays (limit), arrays (limit + 1), objects (limit), objects (limit + 1),
                              "{\"peer\": true, \"deep\": " + arrays (limit - 1) + "}",
                              "[\"" + repeated ("[", 1000) + "\"]", arrays (200000) })
        seeds.push_back (textBlock (text));

    return seeds;
}

// A short audio file of a known sine in the given format.
juce::MemoryBlock audioFile (juce::AudioFormat&& format, double rate, int channels, int bits, int samples)
{
    juce::MemoryBlock bytes;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (new juce::MemoryOutputStream (bytes, false), rate, (unsigned) channels, bits, {}, 0));
    if (writer == nullptr)
        return {};

    auto piece = sinePiece (channels, samples, 0);
    writer->writeFromAudioSampleBuffer (piece.audio, 0, samples);
    // As in takeFile, the file is complete only once the writer is gone.
    writer.reset();
    return bytes;
}

// The keys become folder names in main, so each must match the name of its fuzz target or its
// seeds go unused.
std::map<juce::String, std::vector<juce::MemoryBlock>> makeSeeds()
{
    std::map<juce::String, std::vector<juce::MemoryBlock>> seeds;

    // Besides a plain piece, these cover one with channels but no samples and one with more
    // channels than samples.
    seeds["deserialize"] = { yb::serialize (sinePiece (1, 16, 0)), yb::serialize (sinePiece (2, 0, 1)),
                             yb::serialize (sinePiece (8, 3, 2)) };
    seeds["deserializeFlac"] = { yb::serializeFlac (sinePiece (1, 100, 0)), yb::serializeFlac (sinePiece (2, 600, 1)),
                                 yb::serializeFlac (sinePiece (3, 0, 2)) };
    seeds["deserializePeerName"] = { yb::serialize (yb::PeerName { "Mira" }),
                                     yb::serialize (yb::PeerName { "J\xc3\xb8rn \xe2\x99\xaa" }) };
    seeds["deserializeProjectInfo"] = { yb::serialize (yb::ProjectInfo { "0f3a-99bc", "Night Drive" }),
                                        yb::serialize (yb::ProjectInfo { "ABCDEF0123456789", "" }) };
    seeds["deserializeLoopInfo"] = { yb::serialize (yb::LoopInfo { 16.0, 8.0 }), yb::serialize (yb::LoopInfo { 0.0, 0.0 }) };
    seeds["deserializeVoiceInvite"] = { yb::serialize (yb::VoiceInvite { "wss://voice.example/room", "abc.DEF-123_x" }),
                                        yb::serialize (yb::VoiceInvite { "ws://127.0.0.1:7880", "t" }) };
    seeds["deserializeTrackState"] = { yb::serialize (someTracks()), yb::serialize (yb::TrackState {}) };
    // The flags byte of an Opus piece follows its 60-byte header.
    seeds["ProducerMessages"] = { tagged (yb::tags::welcome, 4), tagged (yb::tags::record, 5, { { 4, 1 } }),
                                  tagged (yb::tags::flacTakes, 5), tagged (yb::tags::beatEnded, 5), takeAck (3, 48000),
                                  takeAck (3, -1), tagged (yb::tags::opusPiece, 65, { { 60, 1 } }),
                                  yb::serialize (sinePiece (1, 4, 0)) };
    // These cover a fragment, which an accepted target may not keep, an upper-case scheme, an IPv6
    // host whose colons are not the port's, and a port with leading zeros before a query with no
    // path, where the target has to gain its '/'.
    seeds["parseSocketUrl"] = { text ("wss://relay.example.com/join?room=ab12#top"), text ("ws://127.0.0.1:9001"),
                                text ("WSS://[2001:db8::1]:8443/x"), text ("ws://h:0080?q") };
    // In order; one hole; and holes either side of the wrap from 0xffffffff to 0.
    seeds["BeatDatagram"] = { datagramRun ({ 0, 1, 2, 3 }, 0, 0), datagramRun ({ 10, 12, 13 }, 10, 6),
                              datagramRun ({ -3, -1, 0, 2 }, -3, 6) };
    // The target decodes at 48000 and 44100 Hz and expects one channel, so the files include both
    // rates, others that match neither, and stereo.
    seeds["decodeTake"] = { takeFile (juce::WavAudioFormat(), 48000.0, 1, 24), takeFile (juce::WavAudioFormat(), 44100.0, 2, 16),
                            takeFile (juce::WavAudioFormat(), 96000.0, 1, 32), takeFile (juce::FlacAudioFormat(), 44100.0, 2, 24),
                            takeFile (juce::AiffAudioFormat(), 22050.0, 1, 16) };
    // A pack of no messages and a message of no bytes are the two empty cases.
    seeds["unpackMessages"] = { yb::packMessages ({}),
                                yb::packMessages ({ yb::serialize (yb::PeerName { "Mira" }),
                                                    yb::serialize (sinePiece (1, 4, 1)), juce::MemoryBlock() }) };
    seeds["MumbleWire"] = { voiceRoomStream (false), voiceRoomStream (true) };
    seeds["parseJson"] = jsonSeeds();
    seeds["RelayText"] = jsonSeeds();
    // Lengths fall on both sides of one second, because the beat is cut into one-second pieces of
    // which only the last may be short: 9000 samples at 8000 Hz last 1.125 seconds and need a
    // second piece, while 3000 fit in one.
    seeds["StoredBeatAudio"] = { audioFile (juce::WavAudioFormat(), 8000.0, 1, 16, 9000),
                                 audioFile (juce::WavAudioFormat(), 48000.0, 2, 32, 600),
                                 audioFile (juce::AiffAudioFormat(), 8000.0, 2, 24, 8100),
                                 audioFile (juce::FlacAudioFormat(), 8000.0, 1, 16, 8500),
                                 audioFile (juce::OggVorbisAudioFormat(), 8000.0, 1, 16, 3000) };
    seeds["StoredBeatPack"] = { yb::packMessages ({ yb::serialize (sinePiece (2, 480, 0)), yb::serialize (sinePiece (1, 480, 0)) }),
                                yb::packMessages ({ yb::serializeFlac (sinePiece (2, 200, 0)),
                                                    tagged (yb::tags::opusPiece, 65, { { 60, 3 } }) }) };
    // The second has no tempo or meter, which the target checks only for an audio booth.
    seeds["readBooth"] = { text (R"({"kind": "audio", "url": "https://x.example/b.wav", "bpm": 92.5, "numerator": 6, "denominator": 8, "producer": "Kim"})"),
                           text (R"({"kind": "messages", "url": "https://x.example/b.ybm", "project": "0f3a", "song": "Night Drive"})") };
    // The target hands the same bytes to both of its readers, so one seed suits the address reader
    // and two suit the file name reader, one for each ending.
    seeds["readBoothUpload"] = { text (R"({"url": "https://x.example/u/9f2c"})"), text ("K7PDM2QF-take-7-1f3a9c2e.ybt"),
                                 text ("K7PDM2QF-take-12-ffffffff-2.flac") };
    seeds["readNewestInvite"] = { text (R"({"invites": [{"id": 7, "producer": "Dex Morgan", "code": "abcd-2345"}, {"id": 3, "producer": "Kim", "code": "WXYZ7893"}]})"),
                                  text (R"({"invites": []})") };
    return seeds;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: make_fuzz_seeds <corpus folder>\n";
        return 2;
    }

    // A relative argument is taken from the working directory, and an absolute one is used as it
    // is.
    const juce::File root (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    for (const auto& [target, blocks] : makeSeeds())
    {
        const auto folder = root.getChildFile (target);
        // A folder that already exists counts as success, so a second run works. It overwrites
        // seeds of the same number and leaves other files alone.
        if (! folder.createDirectory())
            return 1;

        // The first failed write ends the run with 1, and seeds already written stay. An empty
        // block would leave no file, since JUCE deletes the file when given no bytes.
        for (size_t i = 0; i < blocks.size(); ++i)
            if (! folder.getChildFile ("seed-" + juce::String ((int) i)).replaceWithData (blocks[i].getData(), blocks[i].getSize()))
                return 1;
    }

    return 0;
}
