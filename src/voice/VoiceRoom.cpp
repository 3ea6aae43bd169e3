// The voice room on a Mumble 1.3 server (murmurd).
//
// Address: mumble://host[:port]/channel[/subchannel...], the path naming a
// channel by its names below the server's root; the port defaults to 64738.
// Any other form is refused. The control channel is TLS, verified against
// the system's certificate store (OpenSSL's default paths, so SSL_CERT_FILE
// and SSL_CERT_DIR apply) and the host name; there is no plain-text form.
// The access token goes to the server in Authenticate.tokens and nowhere
// else. Voice travels inside the control channel (UDPTunnel messages): Opus,
// 48 kHz mono, one 10 ms frame per packet from us.
//
// Who is who: a participant is the server's users by name, as the server's
// UserState and UserRemove messages say (the server assigns each connection
// its session and stamps it on every voice packet it relays; nothing a
// client writes into its own audio is read). For the identity "producer":
//   - the user named "producer" is the participant; its audio is the
//     "voice" track, and hasParticipant means it is in our channel;
//   - the user named "producer.music" (identity + ".music") is its "music"
//     track. murmurd's default user name rule allows letters, digits and
//     -=[]{}()@|. but no space, so the dot joins the two.
// Audio of any other user is dropped.
//
// Threads: connect, disconnect, captureFrame and the queries run on the
// caller's thread (the voice room's). Each connection has a thread of its own,
// "Yarrowby room", that owns the socket: it reads, keeps the user list,
// decodes and calls the frame callbacks, and writes what the caller queues.
// The name lookup runs on a thread of its own that nobody waits for.

#include "voice/VoiceRoom.h"

#include "voice/MumbleWire.h"
#include "voice/MumbleControl.pb.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/url/parse.hpp>

#include <opus.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>
#include <vector>

namespace yb
{
namespace
{
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using net::awaitable;
using net::use_awaitable;

// Everything from the name lookup to being in the channel; under the 4 s a
// stopping voice chat waits for its room thread.
constexpr auto connectLimit = std::chrono::milliseconds (3500);
// murmurd drops a client it has heard nothing from for 30 s.
constexpr auto pingInterval = std::chrono::seconds (5);
// A server is trusted to be a server, not to be small: these bound what a
// flood of users, channels or talkers can make us hold.
constexpr size_t maxUsers = 1024;
constexpr size_t maxChannels = 4096;
constexpr size_t maxDecoders = 8;
// About a second of our voice; past it the socket is stalled and frames are dropped.
constexpr int maxQueuedWrites = 100;
constexpr int opusRate = 48000;
constexpr int maxDecodedSamples = 5760;  // 120 ms, Opus's longest packet
constexpr int captureSamples = 480;
constexpr uint32_t clientVersion = (1u << 16) | (3u << 8) | 4u;
const std::string musicSuffix = ".music";

struct RoomAddress
{
    std::string host;
    std::string port;
    std::vector<std::string> channelPath;
};

std::optional<RoomAddress> parseRoomAddress (const std::string& text)
{
    const auto parsed = boost::urls::parse_uri (text);

    if (! parsed || parsed->scheme() != "mumble" || parsed->has_userinfo() || parsed->has_query()
        || parsed->has_fragment() || parsed->host_type() == boost::urls::host_type::none)
        return std::nullopt;

    RoomAddress address;
    address.host = std::string (parsed->host_address());
    if (address.host.size() > 2 && address.host.front() == '[')
        address.host = address.host.substr (1, address.host.size() - 2);

    if (address.host.empty())
        return std::nullopt;

    if (parsed->has_port())
    {
        const auto port = parsed->port_number();

        if (port == 0)
            return std::nullopt;

        address.port = std::to_string (port);
    }
    else
    {
        address.port = "64738";
    }

    for (const auto segment : parsed->segments())
    {
        if (segment.empty())
            return std::nullopt;

        address.channelPath.emplace_back (segment);
    }

    if (address.channelPath.empty())
        return std::nullopt;

    return address;
}

std::string serialised (const google::protobuf::MessageLite& message)
{
    std::string out;
    message.SerializeToString (&out);
    return out;
}

struct OpusDecoderDeleter
{
    void operator() (OpusDecoder* decoder) const { opus_decoder_destroy (decoder); }
};

struct OpusEncoderDeleter
{
    void operator() (OpusEncoder* encoder) const { opus_encoder_destroy (encoder); }
};

// What a name lookup on its own thread hands back.
struct Lookup
{
    std::mutex lock;
    bool done = false;                      // under lock
    boost::system::error_code error;        // under lock
    tcp::resolver::results_type results;    // under lock
};
} // namespace

// The frame callbacks, shared by every connection of one VoiceRoom.
struct VoiceRoom::Connection
{
    // Held while a callback runs, so that once clearOnAudioFrame returns the
    // callback is not running and never runs again.
    std::mutex callbackLock;
    std::map<std::pair<std::string, std::string>, FrameCallback> callbacks; // under callbackLock

    class Link;
    std::unique_ptr<Link> link;  // caller's thread

    void deliver (const std::string& identity, const std::string& track, const RoomFrame& frame)
    {
        const std::lock_guard guard (callbackLock);
        const auto found = callbacks.find ({ identity, track });

        if (found != callbacks.end() && found->second)
            found->second (frame);
    }

    bool wants (const std::string& identity, const std::string& track)
    {
        const std::lock_guard guard (callbackLock);
        return callbacks.count ({ identity, track }) > 0;
    }
};

// One connection to the server, from the name lookup to its end. The
// coroutines below run on its own thread.
class VoiceRoom::Connection::Link
{
public:
    enum class Phase
    {
        joining,
        joined,
        ended,
    };

    Link (Connection& ownerIn, RoomAddress addressIn, std::string tokenIn, std::string nameIn)
        : owner (ownerIn), address (std::move (addressIn)), token (std::move (tokenIn)), name (std::move (nameIn)),
          tls (ssl::context::tls_client), stream (io, tls), pingTimer (io)
    {
        // Without a usable store nothing verifies, and the handshake fails.
        boost::system::error_code ignored;
        tls.set_default_verify_paths (ignored);
        tls.set_verify_mode (ssl::verify_peer, ignored);

        int error = 0;
        encoder.reset (opus_encoder_create (opusRate, 1, OPUS_APPLICATION_VOIP, &error));

        if (encoder != nullptr)
            opus_encoder_ctl (encoder.get(), OPUS_SET_BITRATE (32000));
    }

    ~Link() { stop(); }

    Link (const Link&) = delete;
    Link& operator= (const Link&) = delete;

    void start()
    {
        net::co_spawn (io, run(), [this] (std::exception_ptr) { end(); });
        thread = std::thread ([this]
        {
            pthread_setname_np (pthread_self(), "Yarrowby room");
            io.run();
        });
    }

    // Waits until the link is in the channel, ended, cancelled or out of time.
    bool waitJoined (const std::atomic<bool>& cancelled)
    {
        const auto deadline = std::chrono::steady_clock::now() + connectLimit;
        std::unique_lock guard (phaseLock);

        while (phase == Phase::joining)
        {
            if (cancelled.load() || std::chrono::steady_clock::now() >= deadline)
                return false;

            phaseChanged.wait_for (guard, std::chrono::milliseconds (10));
        }

        return phase == Phase::joined;
    }

    bool alive() const { return live.load(); }

    void stop()
    {
        if (! thread.joinable())
            return;

        net::post (io, [this]
        {
            closeSocket();
            io.stop();
        });
        thread.join();
        live = false;
    }

    void send (const int16_t* samples)
    {
        if (encoder == nullptr || ! live.load() || backlog.load() >= maxQueuedWrites)
            return;

        uint8_t opus[1024];
        const auto bytes = opus_encode (encoder.get(), samples, captureSamples, opus, sizeof (opus));

        if (bytes <= 0)
            return;

        auto packet = mumble::clientVoicePacket (sequence++, opus, static_cast<size_t> (bytes), false);
        net::post (io, [this, message = mumble::frameMessage (mumble::MessageType::udpTunnel, packet)]() mutable
                   { write (std::move (message)); });
    }

    bool hasUser (const std::string& userName) const
    {
        const std::lock_guard guard (usersLock);

        if (! ownChannel)
            return false;

        for (const auto& [session, user] : users)
            if (session != ownSession && user.name == userName && user.channel == *ownChannel)
                return true;

        return false;
    }

private:
    struct User
    {
        std::string name;
        uint32_t channel = 0;
    };

    struct Channel
    {
        std::string name;
        std::optional<uint32_t> parent;
    };

    awaitable<void> run()
    {
        const auto endpoints = co_await lookUp();
        co_await net::async_connect (stream.lowest_layer(), endpoints, use_awaitable);
        stream.lowest_layer().set_option (tcp::no_delay (true));
        co_await handshake();

        write (mumble::frameMessage (mumble::MessageType::version, serialised (versionMessage())));
        write (mumble::frameMessage (mumble::MessageType::authenticate, serialised (authenticateMessage())));
        net::co_spawn (io, keepAlive(), net::detached);

        std::vector<uint8_t> payload;

        for (;;)
        {
            uint8_t headerBytes[mumble::headerBytes];
            co_await net::async_read (stream, net::buffer (headerBytes), use_awaitable);
            const auto header = mumble::readMessageHeader (headerBytes, sizeof (headerBytes));

            if (! header)
                co_return;

            payload.resize (header->length);
            co_await net::async_read (stream, net::buffer (payload), use_awaitable);

            if (! handle (header->type, payload))
                co_return;
        }
    }

    // The lookup cannot be cut short, so it runs where nobody waits for it;
    // this polls for its answer, and a stopped link simply stops polling.
    awaitable<tcp::resolver::results_type> lookUp()
    {
        auto lookup = std::make_shared<Lookup>();
        std::thread ([lookup, host = address.host, port = address.port]
        {
            pthread_setname_np (pthread_self(), "Yarrowby lookup");
            net::io_context scratch;
            tcp::resolver resolver (scratch);
            boost::system::error_code error;
            auto results = resolver.resolve (host, port, error);
            const std::lock_guard guard (lookup->lock);
            lookup->error = error;
            lookup->results = std::move (results);
            lookup->done = true;
        }).detach();

        net::steady_timer wait (io);

        for (;;)
        {
            {
                const std::lock_guard guard (lookup->lock);

                if (lookup->done)
                {
                    if (lookup->error)
                        throw boost::system::system_error (lookup->error);

                    co_return lookup->results;
                }
            }

            wait.expires_after (std::chrono::milliseconds (5));
            co_await wait.async_wait (use_awaitable);
        }
    }

    awaitable<void> handshake()
    {
        // A host name (never an address) goes out for servers that hold
        // several certificates; the certificate must name the host we asked for.
        boost::system::error_code notAnAddress;
        net::ip::make_address (address.host, notAnAddress);

        if (notAnAddress && ! SSL_set_tlsext_host_name (stream.native_handle(), address.host.c_str()))
            throw boost::system::system_error (net::error::invalid_argument);

        stream.set_verify_mode (ssl::verify_peer);
        stream.set_verify_callback (ssl::host_name_verification (address.host));
        co_await stream.async_handshake (ssl::stream_base::client, use_awaitable);
    }

    awaitable<void> keepAlive()
    {
        while (live.load() || phaseIs (Phase::joining))
        {
            mumble::Ping ping;
            ping.set_timestamp (static_cast<uint64_t> (
                std::chrono::duration_cast<std::chrono::milliseconds> (
                    std::chrono::steady_clock::now().time_since_epoch()).count()));
            write (mumble::frameMessage (mumble::MessageType::ping, serialised (ping)));

            pingTimer.expires_after (pingInterval);
            boost::system::error_code error;
            co_await pingTimer.async_wait (net::redirect_error (use_awaitable, error));

            if (error)
                co_return;
        }
    }

    mumble::Version versionMessage() const
    {
        mumble::Version version;
        version.set_version (clientVersion);
        version.set_release ("Yarrowby Artist");
        version.set_os ("Linux");
        return version;
    }

    mumble::Authenticate authenticateMessage() const
    {
        mumble::Authenticate authenticate;
        authenticate.set_username (name);

        if (! token.empty())
            authenticate.add_tokens (token);

        authenticate.set_opus (true);
        return authenticate;
    }

    // False when the connection is to end.
    bool handle (uint16_t type, const std::vector<uint8_t>& payload)
    {
        const auto* data = payload.data();
        const auto size = static_cast<int> (payload.size());

        switch (static_cast<mumble::MessageType> (type))
        {
            case mumble::MessageType::udpTunnel:
                if (phaseIs (Phase::joined))
                    receiveVoice (data, payload.size());
                return true;

            case mumble::MessageType::reject:
                return false;

            case mumble::MessageType::permissionDenied:
                // Refused the move into the channel: there is no room for us.
                return ! phaseIs (Phase::joining);

            case mumble::MessageType::serverSync:
            {
                mumble::ServerSync sync;

                if (! sync.ParseFromArray (data, size) || ! sync.has_session())
                    return false;

                const std::lock_guard guard (usersLock);
                ownSession = sync.session();
                synced = true;
                return joinChannel();
            }

            case mumble::MessageType::channelState:
            {
                mumble::ChannelState state;

                if (state.ParseFromArray (data, size) && state.has_channel_id())
                    updateChannel (state);
                return true;
            }

            case mumble::MessageType::channelRemove:
            {
                mumble::ChannelRemove removal;

                if (removal.ParseFromArray (data, size))
                    channels.erase (removal.channel_id());
                return true;
            }

            case mumble::MessageType::userState:
            {
                mumble::UserState state;

                if (state.ParseFromArray (data, size) && state.has_session())
                    return updateUser (state);
                return true;
            }

            case mumble::MessageType::userRemove:
            {
                mumble::UserRemove removal;

                if (! removal.ParseFromArray (data, size))
                    return true;

                const std::lock_guard guard (usersLock);
                decoders.erase (removal.session());
                users.erase (removal.session());
                // Kicked or banned: the connection is over.
                return ! (synced && removal.session() == ownSession);
            }

            default:
                return true;
        }
    }

    void updateChannel (const mumble::ChannelState& state)
    {
        const auto id = state.channel_id();

        if (channels.count (id) == 0 && channels.size() >= maxChannels)
            return;

        auto& channel = channels[id];

        if (state.has_name())
            channel.name = state.name();
        if (state.has_parent())
            channel.parent = state.parent();
    }

    bool updateUser (const mumble::UserState& state)
    {
        const std::lock_guard guard (usersLock);
        const auto session = state.session();

        if (users.count (session) == 0 && users.size() >= maxUsers)
            return true;

        auto& user = users[session];

        if (state.has_name())
        {
            user.name = state.name();
            decoders.erase (session);
        }
        if (state.has_channel_id())
            user.channel = state.channel_id();

        if (synced && session == ownSession)
        {
            ownChannel = user.channel;

            if (phaseIs (Phase::joining) && targetChannel && user.channel == *targetChannel)
                setPhase (Phase::joined);
        }

        return true;
    }

    // After the server's sync: find the channel and move into it. False when
    // there is no such channel. Called with usersLock held.
    bool joinChannel()
    {
        targetChannel = findChannel();

        if (! targetChannel)
            return false;

        const auto own = users.find (ownSession);
        ownChannel = own != users.end() ? own->second.channel : 0;

        if (*ownChannel == *targetChannel)
        {
            setPhase (Phase::joined);
            return true;
        }

        mumble::UserState move;
        move.set_session (ownSession);
        move.set_channel_id (*targetChannel);
        write (mumble::frameMessage (mumble::MessageType::userState, serialised (move)));
        return true;
    }

    std::optional<uint32_t> findChannel() const
    {
        std::optional<uint32_t> current;

        for (const auto& [id, channel] : channels)
            if (! channel.parent)
                current = id;

        for (const auto& segment : address.channelPath)
        {
            if (! current)
                return std::nullopt;

            std::optional<uint32_t> child;

            for (const auto& [id, channel] : channels)
                if (channel.parent == current && channel.name == segment)
                    child = id;

            current = child;
        }

        return current;
    }

    void receiveVoice (const uint8_t* data, size_t size)
    {
        const auto packet = mumble::readServerVoicePacket (data, size);

        if (! packet || packet->opusBytes == 0)
            return;

        std::string identity, track;
        OpusDecoder* decoder = nullptr;
        {
            const std::lock_guard guard (usersLock);

            if (packet->session == ownSession)
                return;

            const auto user = users.find (packet->session);

            if (user == users.end() || ! trackOf (user->second.name, identity, track)
                || ! owner.wants (identity, track))
                return;

            decoder = decoderFor (packet->session);
        }

        if (decoder == nullptr)
            return;

        const auto decoded = opus_decode (decoder, packet->opus, static_cast<opus_int32> (packet->opusBytes),
                                          pcm.data(), maxDecodedSamples, 0);

        if (decoded <= 0 || ! mumble::frameWithinBounds (opusRate, 1, decoded, static_cast<size_t> (decoded)))
            return;

        RoomFrame frame;
        frame.samples = pcm.data();
        frame.sampleRate = opusRate;
        frame.channels = 1;
        frame.samplesPerChannel = decoded;
        owner.deliver (identity, track, frame);
    }

    // Under usersLock. Nothing past the decoder cap.
    OpusDecoder* decoderFor (uint32_t session)
    {
        const auto found = decoders.find (session);

        if (found != decoders.end())
            return found->second.get();

        if (decoders.size() >= maxDecoders)
            return nullptr;

        int error = 0;
        std::unique_ptr<OpusDecoder, OpusDecoderDeleter> decoder (opus_decoder_create (opusRate, 1, &error));

        if (decoder == nullptr)
            return nullptr;

        return decoders.emplace (session, std::move (decoder)).first->second.get();
    }

    static bool trackOf (const std::string& userName, std::string& identity, std::string& track)
    {
        if (userName.size() > musicSuffix.size()
            && userName.compare (userName.size() - musicSuffix.size(), musicSuffix.size(), musicSuffix) == 0)
        {
            identity = userName.substr (0, userName.size() - musicSuffix.size());
            track = "music";
        }
        else
        {
            identity = userName;
            track = "voice";
        }

        return ! identity.empty();
    }

    void write (std::string message)
    {
        outgoing.push_back (std::move (message));
        backlog = static_cast<int> (outgoing.size());

        if (! writing)
            writeNext();
    }

    void writeNext()
    {
        if (outgoing.empty() || ! stream.lowest_layer().is_open())
            return;

        writing = true;
        net::async_write (stream, net::buffer (outgoing.front()), [this] (boost::system::error_code error, size_t)
        {
            writing = false;
            outgoing.pop_front();
            backlog = static_cast<int> (outgoing.size());

            if (error)
                return closeSocket();

            writeNext();
        });
    }

    void closeSocket()
    {
        boost::system::error_code ignored;
        pingTimer.cancel();
        stream.lowest_layer().close (ignored);
    }

    void end()
    {
        closeSocket();
        setPhase (Phase::ended);
    }

    bool phaseIs (Phase wanted)
    {
        const std::lock_guard guard (phaseLock);
        return phase == wanted;
    }

    void setPhase (Phase next)
    {
        {
            const std::lock_guard guard (phaseLock);

            if (phase == Phase::ended)
                return;

            phase = next;
            live = next == Phase::joined;
        }
        phaseChanged.notify_all();
    }

    Connection& owner;
    const RoomAddress address;
    const std::string token;
    const std::string name;

    net::io_context io { 1 };
    ssl::context tls;
    ssl::stream<tcp::socket> stream;   // link's thread
    net::steady_timer pingTimer;        // link's thread
    std::thread thread;

    std::mutex phaseLock;
    std::condition_variable phaseChanged;
    Phase phase = Phase::joining;       // under phaseLock
    std::atomic<bool> live { false };   // joined and not ended

    // Link's thread.
    std::deque<std::string> outgoing;
    std::atomic<int> backlog { 0 };     // outgoing's size, for the caller's thread
    bool writing = false;
    std::map<uint32_t, Channel> channels;
    std::optional<uint32_t> targetChannel;
    std::vector<int16_t> pcm = std::vector<int16_t> (maxDecodedSamples);

    mutable std::mutex usersLock;
    std::map<uint32_t, User> users;     // under usersLock
    std::map<uint32_t, std::unique_ptr<OpusDecoder, OpusDecoderDeleter>> decoders; // under usersLock
    uint32_t ownSession = 0;            // under usersLock
    bool synced = false;                // under usersLock
    std::optional<uint32_t> ownChannel; // under usersLock

    // Caller's thread.
    std::unique_ptr<OpusEncoder, OpusEncoderDeleter> encoder;
    uint64_t sequence = 0;
};

VoiceRoom::VoiceRoom() : connection (std::make_unique<Connection>()) {}

VoiceRoom::~VoiceRoom()
{
    disconnect();
}

bool VoiceRoom::connect (const std::string& url, const std::string& token, const std::string& name,
                         const std::atomic<bool>& cancelled)
{
    disconnect();
    auto address = parseRoomAddress (url);

    if (! address || name.empty())
        return false;

    connection->link = std::make_unique<Connection::Link> (*connection, std::move (*address), token, name);
    connection->link->start();

    if (connection->link->waitJoined (cancelled))
        return true;

    disconnect();
    return false;
}

bool VoiceRoom::connected() const
{
    return connection->link != nullptr && connection->link->alive();
}

void VoiceRoom::disconnect()
{
    connection->link.reset();
}

void VoiceRoom::setOnAudioFrame (const std::string& identity, const std::string& track, FrameCallback callback)
{
    const std::lock_guard guard (connection->callbackLock);
    connection->callbacks[{ identity, track }] = std::move (callback);
}

void VoiceRoom::clearOnAudioFrame (const std::string& identity, const std::string& track)
{
    const std::lock_guard guard (connection->callbackLock);
    connection->callbacks.erase ({ identity, track });
}

void VoiceRoom::captureFrame (const int16_t* samples480)
{
    if (connection->link != nullptr)
        connection->link->send (samples480);
}

bool VoiceRoom::hasParticipant (const std::string& identity) const
{
    return connection->link != nullptr && connection->link->hasUser (identity);
}
} // namespace yb
