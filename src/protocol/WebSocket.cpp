#include "protocol/WebSocket.h"

#include "protocol/SocketUrl.h"

#include <juce_events/juce_events.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace yb
{
namespace
{
namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

constexpr auto openingTimeout = std::chrono::seconds (10);
// A server that does not answer our close frame is given this long.
constexpr auto closingTimeout = std::chrono::seconds (1);

struct Outgoing
{
    std::string data;
    bool binary = false;
};

class Connection;
} // namespace

struct WebSocket::Impl
{
    std::atomic<WebSocket*> owner { nullptr };
    std::mutex lock;
    std::shared_ptr<Connection> connection;                              // under lock
    std::shared_ptr<std::atomic<int>> pendingCount = std::make_shared<std::atomic<int>> (0); // under lock
    std::vector<std::string> extraAuthorities;                           // under lock
    std::chrono::milliseconds idleTimeout { WebSocket::idleTimeout };    // under lock
    std::atomic<bool> open { false };
    std::atomic<int> generation { 0 };

    net::io_context io { 1 };
    net::executor_work_guard<net::io_context::executor_type> work { io.get_executor() };
    std::thread thread;
};

namespace
{
using ImplPointer = std::weak_ptr<WebSocket::Impl>;

// Runs call on the message thread, unless by then the socket is gone or has
// moved on to another connection.
void postEvent (const ImplPointer& weak, int generation, std::function<void (WebSocket&)> call)
{
    juce::MessageManager::callAsync ([weak, generation, call = std::move (call)]
    {
        const auto impl = weak.lock();

        if (impl == nullptr || impl->generation.load() != generation)
            return;

        if (auto* owner = impl->owner.load())
            call (*owner);
    });
}

juce::String describe (const beast::error_code& error)
{
    if (error == websocket::error::closed)
        return "The server closed the connection.";

    return juce::String (error.message());
}

// One connection, driven by the socket's I/O thread; every member function
// below runs there.
class Connection : public std::enable_shared_from_this<Connection>
{
public:
    Connection (net::io_context& io, ImplPointer implIn, int generationIn, SocketUrl endpointIn,
                std::shared_ptr<std::atomic<int>> pendingIn, const std::vector<std::string>& authorities,
                std::chrono::milliseconds idleTimeoutIn)
        : impl (std::move (implIn)), generation (generationIn), endpoint (std::move (endpointIn)),
          pending (std::move (pendingIn)), idleTimeout (idleTimeoutIn), openTimer (io), closeTimer (io)
    {
        if (endpoint.secure)
        {
            // Without a usable store nothing verifies, and the handshake fails.
            beast::error_code ignored;
            tlsContext.set_default_verify_paths (ignored);
            tlsContext.set_verify_mode (net::ssl::verify_peer, ignored);

            for (const auto& pem : authorities)
                tlsContext.add_certificate_authority (net::buffer (pem), ignored);

            secure.emplace (io, tlsContext);
        }
        else
        {
            plain.emplace (io);
        }
    }

    void start()
    {
        auto self = shared_from_this();

        openTimer.expires_after (openingTimeout);
        openTimer.async_wait ([self] (beast::error_code error)
        {
            // Reported from here: a name lookup cannot be cut short, and
            // its answer would only come when the lookup gives up.
            if (! error && ! self->connected)
                self->fail (net::error::timed_out);
        });

        lookUp();
    }

    void enqueue (Outgoing message)
    {
        if (finished())
        {
            --*pending;
            return;
        }

        queue.push_back (std::move (message));
        writeNext();
    }

    // The owner closed or replaced this connection: say goodbye with the
    // normal closure code if the handshake was done, and report nothing.
    void stop()
    {
        if (stopped)
            return;

        const bool live = connected && ! failed;
        stopped = true;
        openTimer.cancel();
        dropQueued();

        if (! live)
        {
            closeSocket();
            return;
        }

        auto self = shared_from_this();
        closeTimer.expires_after (closingTimeout);
        closeTimer.async_wait ([self] (beast::error_code error)
        {
            if (! error)
                self->closeSocket();
        });

        if (! writing)
            beginClose();
    }

private:
    template <typename Call>
    void withStream (Call&& call)
    {
        if (secure)
            call (*secure);
        else
            call (*plain);
    }

    bool finished() const { return stopped || failed; }

    // The name lookup runs on a thread of its own that nobody waits for:
    // getaddrinfo cannot be cut short, and a resolver that never answers
    // must hold up neither the opening timeout nor the socket's destruction
    // (the I/O thread could not end while the lookup was its work). The
    // answer comes back only if the socket and this connection are still
    // there; otherwise it is dropped where it is.
    void lookUp()
    {
        try
        {
            std::thread ([weakImpl = impl, weakSelf = weak_from_this(), host = endpoint.host, port = endpoint.port]
            {
                pthread_setname_np (pthread_self(), "Yarrowby lookup");

                // A blocking lookup on this thread; the context only
                // satisfies the resolver and runs nothing.
                net::io_context scratch;
                tcp::resolver resolver (scratch);
                beast::error_code error;
                auto results = resolver.resolve (host, port, error);

                if (const auto shared = weakImpl.lock())
                    net::post (shared->io, [weakSelf, error, results = std::move (results)]
                    {
                        if (const auto self = weakSelf.lock())
                            self->resolved (error, results);
                    });
            }).detach();
        }
        catch (const std::system_error& error)
        {
            fail (error.code());
        }
    }

    void resolved (beast::error_code error, const tcp::resolver::results_type& results)
    {
        if (finished())
            return;

        if (error)
            return fail (error);

        auto self = shared_from_this();
        withStream ([&] (auto& ws)
        {
            beast::get_lowest_layer (ws).async_connect (results, [self] (beast::error_code e, const tcp::endpoint&)
                                                        { self->reached (e); });
        });
    }

    void reached (beast::error_code error)
    {
        if (finished())
            return;

        if (error)
            return fail (error);

        // Beat pieces and control messages are small and wanted now.
        withStream ([] (auto& ws)
        {
            beast::error_code ignored;
            beast::get_lowest_layer (ws).socket().set_option (tcp::no_delay (true), ignored);
        });

        if (! secure)
            return handshake();

        auto& tls = secure->next_layer();

        // A host name (never an address) goes out for servers that hold
        // several certificates; the certificate must name the host we asked for.
        beast::error_code setup;
        net::ip::make_address (endpoint.host, setup);

        if (setup && ! SSL_set_tlsext_host_name (tls.native_handle(), endpoint.host.c_str()))
            return fail (beast::error_code (static_cast<int> (::ERR_get_error()), net::error::get_ssl_category()));

        setup = {};
        tls.set_verify_mode (net::ssl::verify_peer, setup);

        if (! setup)
            tls.set_verify_callback (net::ssl::host_name_verification (endpoint.host), setup);

        if (setup)
            return fail (setup);

        auto self = shared_from_this();
        tls.async_handshake (net::ssl::stream_base::client, [self] (beast::error_code e)
        {
            if (self->finished())
                return;

            if (e)
                return self->fail (e);

            self->handshake();
        });
    }

    void handshake()
    {
        auto self = shared_from_this();
        withStream ([&] (auto& ws)
        {
            ws.read_message_max (WebSocket::maxMessageSize);
            // Beast's own clocks. The upgrade must be done within the opening
            // time. Once open, a relay that has sent nothing for half the idle
            // time-out is pinged, and when nothing at all has come by the end
            // of it the path is taken for dead: after a network change, a NAT
            // that forgot the connection or a laptop's sleep no write need
            // fail, and without this the connection would look alive forever.
            // It then fails like any other, through onClose.
            websocket::stream_base::timeout limits;
            limits.handshake_timeout = openingTimeout;
            limits.idle_timeout = idleTimeout;
            limits.keep_alive_pings = true;
            ws.set_option (limits);
            // Each message goes out as one frame; a client masks it through
            // this buffer, and a larger one means fewer socket writes.
            ws.auto_fragment (false);
            ws.write_buffer_bytes (64 * 1024);
            ws.async_handshake (endpoint.authority, endpoint.target, [self] (beast::error_code e)
                                { self->upgraded (e); });
        });
    }

    void upgraded (beast::error_code error)
    {
        if (finished())
            return;

        if (error)
            return fail (error);

        connected = true;
        openTimer.cancel();
        readNext();
        writeNext();
    }

    void readNext()
    {
        auto self = shared_from_this();
        withStream ([&] (auto& ws)
        {
            ws.async_read (readBuffer, [self] (beast::error_code e, size_t) { self->received (e); });
        });
    }

    void received (beast::error_code error)
    {
        if (finished())
            return;

        if (error)
            return fail (error);

        bool text = false;
        withStream ([&] (auto& ws) { text = ws.got_text(); });

        const auto bytes = readBuffer.cdata();
        const auto* data = static_cast<const char*> (bytes.data());

        if (text)
        {
            auto message = juce::String::fromUTF8 (data, (int) bytes.size());
            postEvent (impl, generation, [message] (WebSocket& ws) { if (ws.onText) ws.onText (message); });
        }
        else
        {
            juce::MemoryBlock block (data, bytes.size());
            postEvent (impl, generation, [block] (WebSocket& ws) { if (ws.onBinary) ws.onBinary (block); });
        }

        readBuffer.consume (readBuffer.size());
        readNext();
    }

    // Beast allows one write at a time: the queue holds the rest, and its
    // front is the one on the wire while writing is set.
    void writeNext()
    {
        if (writing || queue.empty() || ! connected || finished())
            return;

        writing = true;
        auto self = shared_from_this();
        const auto& message = queue.front();

        withStream ([&] (auto& ws)
        {
            ws.binary (message.binary);
            ws.async_write (net::buffer (message.data), [self] (beast::error_code e, size_t) { self->written (e); });
        });
    }

    void written (beast::error_code error)
    {
        writing = false;
        queue.pop_front();
        --*pending;

        if (stopped)
            return beginClose();

        if (failed)
            return dropQueued();

        if (error)
            return fail (error);

        writeNext();
    }

    void beginClose()
    {
        auto self = shared_from_this();
        withStream ([&] (auto& ws)
        {
            ws.async_close (websocket::close_code::normal, [self] (beast::error_code) { self->closeSocket(); });
        });
    }

    // Forgets the messages not yet on the wire; each counts as a completed send.
    void dropQueued()
    {
        const size_t keep = writing ? 1 : 0;

        while (queue.size() > keep)
        {
            queue.pop_back();
            --*pending;
        }
    }

    void closeSocket()
    {
        openTimer.cancel();
        closeTimer.cancel();
        withStream ([] (auto& ws) { beast::get_lowest_layer (ws).close(); });
    }

    void fail (beast::error_code error)
    {
        if (finished())
            return;

        failed = true;
        closeSocket();
        dropQueued();

        const auto reason = describe (error);
        const auto shared = impl.lock();

        if (shared == nullptr)
            return;

        {
            const std::lock_guard guard (shared->lock);

            if (shared->generation.load() == generation)
                shared->open = false;
        }

        postEvent (impl, generation, [reason] (WebSocket& ws) { if (ws.onClose) ws.onClose (reason); });
    }

    const ImplPointer impl;
    const int generation;
    const SocketUrl endpoint;
    const std::shared_ptr<std::atomic<int>> pending;
    const std::chrono::milliseconds idleTimeout;

    net::ssl::context tlsContext { net::ssl::context::tls_client };
    std::optional<websocket::stream<beast::tcp_stream>> plain;
    std::optional<websocket::stream<beast::ssl_stream<beast::tcp_stream>>> secure;
    net::steady_timer openTimer;
    net::steady_timer closeTimer;
    beast::flat_buffer readBuffer;
    std::deque<Outgoing> queue;

    bool connected = false;
    bool writing = false;
    bool failed = false;
    bool stopped = false;
};

// Under impl.lock: hands the current connection its stop and forgets it.
void stopCurrent (WebSocket::Impl& impl)
{
    impl.open = false;

    if (impl.connection != nullptr)
        net::post (impl.io, [connection = std::move (impl.connection)] { connection->stop(); });

    impl.connection = nullptr;
}
} // namespace

WebSocket::WebSocket()
    : impl (std::make_shared<Impl>())
{
    impl->owner = this;
    impl->thread = std::thread ([&io = impl->io]
    {
        pthread_setname_np (pthread_self(), "Yarrowby relay");
        io.run();
    });
}

WebSocket::~WebSocket()
{
    impl->owner = nullptr;

    {
        const std::lock_guard guard (impl->lock);
        stopCurrent (*impl);
    }

    // The thread ends once the last connection has said goodbye.
    impl->work.reset();
    impl->thread.join();
}

void WebSocket::open (const juce::String& url)
{
    const std::lock_guard guard (impl->lock);
    stopCurrent (*impl);

    const int generation = ++impl->generation;
    auto endpoint = parseSocketUrl (url);

    if (! endpoint)
    {
        const auto reason = "bad address: " + url;
        postEvent (impl, generation, [reason] (WebSocket& ws) { if (ws.onClose) ws.onClose (reason); });
        return;
    }

    impl->pendingCount = std::make_shared<std::atomic<int>> (0);
    impl->connection = std::make_shared<Connection> (impl->io, impl, generation, std::move (*endpoint),
                                                     impl->pendingCount, impl->extraAuthorities, impl->idleTimeout);
    impl->open = true;
    net::post (impl->io, [connection = impl->connection] { connection->start(); });
}

void WebSocket::close()
{
    const std::lock_guard guard (impl->lock);
    ++impl->generation;
    stopCurrent (*impl);
}

bool WebSocket::isOpen() const
{
    return impl->open.load();
}

bool WebSocket::sendText (const juce::String& text)
{
    return send (text.toStdString(), false);
}

bool WebSocket::sendBinary (const juce::MemoryBlock& block)
{
    if (block.isEmpty())
        return send ({}, true);

    return send (std::string (static_cast<const char*> (block.getData()), block.getSize()), true);
}

bool WebSocket::send (std::string data, bool binary)
{
    const std::lock_guard guard (impl->lock);

    if (impl->connection == nullptr || ! impl->open)
        return false;

    ++*impl->pendingCount;
    net::post (impl->io, [connection = impl->connection, message = Outgoing { std::move (data), binary }]() mutable
               { connection->enqueue (std::move (message)); });
    return true;
}

int WebSocket::pendingSends() const
{
    const std::lock_guard guard (impl->lock);
    return impl->pendingCount->load();
}

void WebSocket::setIdleTimeoutForTesting (std::chrono::milliseconds timeout)
{
    const std::lock_guard guard (impl->lock);
    impl->idleTimeout = timeout;
}

void WebSocket::trustCertificateAuthorityForTesting (const juce::String& pem)
{
    const std::lock_guard guard (impl->lock);
    impl->extraAuthorities.push_back (pem.toStdString());
}
} // namespace yb
