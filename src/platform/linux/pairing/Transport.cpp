/*
 * Accepts IPv4 TCP connections, plain or TLS, on an asio context and carries bytes both ways, with
 * limits on time and queued output. LinuxTransport starts an AcceptLoop, which wraps each accepted
 * socket in a StreamConnection, puts it through admit and the handshake, and gives it to
 * onConnection. The owner then sets its callbacks and calls start() to begin reading. close()
 * sends what is queued first, abort() drops it, and both end in finish(), which posts onClose. No
 * locks guard the state, so calls must come from the thread that runs the context.
 */
#include "platform/pairing/Transport.hpp"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <cassert>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/uio.h>

#include "platform/common/TlsCredentials.hpp"
#include "platform/linux/pairing/PeerUser.hpp"

namespace panelwick {

namespace {

using tcp = asio::ip::tcp;
using TlsStream = asio::ssl::stream<tcp::socket>;
constexpr std::size_t readSize = 65536;
// A TLS connection reads into a buffer of its own that starts small, doubles while reads
// fill it, and goes back to the small size after a short read.
constexpr std::size_t smallRead = 4096;
// Buffers handed to one gathering write.
constexpr int writeParts = 16;

// Plain connections read into one buffer per transport: a read's bytes are handed on, and
// copied by whoever keeps them, before the next read of any connection on that thread.
struct ReadScratch {
    std::unique_ptr<char[]> bytes{new char[readSize]};
};

// Keeps a descriptor out of programs this process starts; a child that inherited it would hold the
// port or the connection open after we close our copy.
void setCloseOnExec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

IPv4Endpoint toEndpoint(const tcp::endpoint& endpoint) {
    return {endpoint.address().to_v4().to_string(), endpoint.port()};
}

// Asio reports system errors in a category of its own; callers get the standard one.
std::error_code standard(const std::error_code& error) {
    // Only the category is exchanged, the number stays. Errors of other categories, such as asio's
    // eof or those of OpenSSL, pass unchanged.
    if (error && error.category() == asio::error::get_system_category())
        return {error.value(), std::system_category()};
    return error;
}

// Gives 0 for an error that is not a system error, so that it matches no errno case in the
// switches below.
int errnoOf(const std::error_code& error) {
    auto e = standard(error);
    return e.category() == std::system_category() ? e.value() : 0;
}

std::error_code systemError(int value) { return {value, std::system_category()}; }

// A peer that closes TCP without a TLS close_notify gives stream_truncated, which counts as an
// ordinary end here.
bool isEnd(const std::error_code& error) {
    return error == asio::error::eof || error == asio::ssl::error::stream_truncated;
}

// One connection over a plain socket or a TLS stream. Pending operations hold it alive; all of
// it runs on the main thread.
template <class Stream>
class StreamConnection final : public Connection, public std::enable_shared_from_this<StreamConnection<Stream>> {
public:
    static constexpr bool tls = std::is_same_v<Stream, TlsStream>;

    // stream_ is declared before context_ and so initialised first: makeStream() reads the context
    // before it is moved into the member. Swapping the two declarations would hand it an empty
    // pointer. A plain connection begins open, a TLS one has to pass handshake() first.
    StreamConnection(tcp::socket socket, const ConnectionLimits& limits, std::shared_ptr<asio::ssl::context> context,
                     std::shared_ptr<ReadScratch> scratch)
        : stream_(makeStream(std::move(socket), context)),
          context_(std::move(context)),
          limits_(limits),
          deadline_(stream_.get_executor()),
          linger_(stream_.get_executor()),
          scratch_(std::move(scratch)),
          state_(tls ? State::handshaking : State::open) {
        if constexpr (tls) resizeBuffer(smallRead);
    }

    ~StreamConnection() override {
        std::error_code ignored;
        lowest().close(ignored);
    }

    // Stores both ends while the socket is still connected. It has to succeed before peer(),
    // local() or peerUser() mean anything, and it fails for a peer that is already gone.
    bool readEndpoints() {
        std::error_code error;
        auto remote = lowest().remote_endpoint(error);
        if (error || !remote.address().is_v4()) return false;
        auto here = lowest().local_endpoint(error);
        if (error || !here.address().is_v4()) return false;
        peer_ = toEndpoint(remote);
        local_ = toEndpoint(here);
        return true;
    }

    // Calls done only on success; a failure goes to finish() instead. On a plain connection done
    // runs before this returns, on a TLS one later from the context.
    void handshake(std::function<void(std::shared_ptr<Connection>)> done) {
        if constexpr (tls) {
            setDeadline(limits_.handshakeLimit);
            stream_.async_handshake(asio::ssl::stream_base::server,
                                    [self = this->shared_from_this(), done = std::move(done)](const std::error_code& error) {
                                        // A deadline or close() may have finished the connection
                                        // meanwhile. Closing the socket still completes this
                                        // operation, and then there is nothing left to do.
                                        if (self->state_ != State::handshaking) return;
                                        self->clearDeadline();
                                        if (error) return self->finish(error);
                                        self->state_ = State::open;
                                        done(self);
                                    });
        } else {
            done(this->shared_from_this());
        }
    }

    // Input that arrives while onData is empty is dropped, so the callback belongs in place before
    // this call. A second call does nothing, as two reads must not overlap.
    void start() override {
        if (state_ != State::open || started_) return;
        started_ = true;
        if (!peerEnded_) read();
    }

    using Connection::send;
    void send(const SharedBytes& bytes) override {
        if (state_ != State::open || !bytes || bytes->empty()) return;
        // The rest of the front message is not counted, and an empty queue takes a message of any
        // size. With a limit of 100, 110 bytes queued and 80 of them left in the front one, 30 are
        // waiting: 70 more are accepted, 71 end the connection with ENOBUFS.
        if (!queue_.empty() && queuedBytes_ - frontRemaining() + bytes->size() > limits_.maxQueuedBytes)
            return finish(systemError(ENOBUFS));
        std::size_t taken = 0;
        if constexpr (!tls) {
            // The common case of a push: nothing waits, and the system takes it all at once.
            if (queue_.empty() && !writing_) {
                for (;;) {
                    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; otherwise
                    // SIGPIPE would by default end the process.
                    const ssize_t n = ::send(lowest().native_handle(), bytes->data(), bytes->size(),
                                             MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (n >= 0) {
                        taken = static_cast<std::size_t>(n);
                        break;
                    }
                    if (errno == EINTR) continue;
                    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                    return finish(systemError(errno));
                }
                if (taken == bytes->size()) return;
            }
        }
        // If the system took 600 of 1000 bytes above, 400 count as queued and frontOffset_ becomes
        // 600. The whole message is still kept, since the queue shares it and does not cut it.
        queuedBytes_ += bytes->size() - taken;
        queue_.push_back(bytes);
        if (taken > 0) frontOffset_ = taken;  // it is the only one queued
        // The write or wait in progress picks up the new message when it completes.
        if (writing_) return;
        if constexpr (tls)
            write();
        else
            flush();
    }

    std::size_t queuedBytes() const override { return queuedBytes_; }

    // Later sends are ignored, but what is already queued still goes out. With an empty queue
    // proceed() starts the shutdown at once. During the handshake nothing can be queued, so the
    // connection ends directly.
    void close() override {
        if (state_ == State::handshaking) return finish(systemError(ECANCELED));
        if (state_ != State::open) return;
        state_ = State::draining;
        proceed();
    }

    void abort() override { finish(systemError(ECANCELED)); }

    void setDeadline(std::chrono::milliseconds limit) override {
        if (state_ == State::closed) return;
        // Cancelling a timer cannot call back a handler that is already queued with success. The
        // number catches it: a deadline armed as 1 and then cleared finds 2 and does nothing.
        auto generation = ++deadlineGeneration_;
        deadline_.expires_after(limit);
        deadline_.async_wait([self = this->shared_from_this(), generation](const std::error_code& error) {
            if (error || generation != self->deadlineGeneration_) return;
            self->finish(systemError(ETIMEDOUT));
        });
    }

    void clearDeadline() override {
        ++deadlineGeneration_;
        deadline_.cancel();
    }

    const IPv4Endpoint& peer() const override { return peer_; }
    const IPv4Endpoint& local() const override { return local_; }
    std::optional<uid_t> peerUser() const override { return tcpPeerUser(local_, peer_); }
    bool isOpen() const override { return state_ == State::open; }

private:
    // A normal close moves from left to right, with shuttingDown used by TLS alone. finish() can
    // jump to closed from any of the others.
    enum class State { handshaking, open, draining, shuttingDown, lingering, closed };

    static Stream makeStream(tcp::socket socket, const std::shared_ptr<asio::ssl::context>& context) {
        if constexpr (tls)
            return Stream(std::move(socket), *context);
        else
            return socket;
    }

    tcp::socket::lowest_layer_type& lowest() { return stream_.lowest_layer(); }
    tcp::socket& socket() {
        if constexpr (tls)
            return stream_.next_layer();
        else
            return stream_;
    }

    void read() {
        assert(!reading_);  // Asio allows one read at a time
        reading_ = true;
        if constexpr (tls) {
            stream_.async_read_some(asio::buffer(buffer_.get(), bufferSize_),
                                    [self = this->shared_from_this()](const std::error_code& error, std::size_t n) {
                                        self->fitBuffer(n);
                                        self->onRead(error, self->buffer_.get(), n);
                                    });
        } else {
            // No buffer is held while waiting: the bytes are taken when they are there.
            lowest().async_wait(tcp::socket::wait_read,
                                [self = this->shared_from_this()](const std::error_code& error) { self->onReadable(error); });
        }
    }

    void onReadable(const std::error_code& error) {
        // finish() has closed the descriptor, so it must not be read any more.
        if (state_ == State::closed) {
            reading_ = false;
            return;
        }
        if (error) return onRead(error, nullptr, 0);
        char* into = scratch_->bytes.get();
        for (;;) {
            const ssize_t n = ::recv(lowest().native_handle(), into, readSize, MSG_DONTWAIT);
            // One recv per wake-up, of at most 65536 bytes; the rest waits for the next one, which
            // gives other connections their turn.
            if (n > 0) return onRead({}, into, static_cast<std::size_t>(n));
            if (n == 0) return onRead(asio::error::eof, nullptr, 0);
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // The wake-up brought no data. The flag has to be cleared first, or the assertion
                // in read() would fail.
                reading_ = false;
                return read();
            }
            return onRead(systemError(errno), nullptr, 0);
        }
    }

    // A read that filled the buffer asks for a bigger one; a short read after a big one gives it back.
    void fitBuffer(std::size_t n) {
        if (n == bufferSize_ && bufferSize_ < readSize)
            resizeBuffer(bufferSize_ * 2);
        else if (bufferSize_ > smallRead && n < bufferSize_ / 4)
            pendingShrink_ = true;
    }

    void resizeBuffer(std::size_t size) {
        buffer_.reset(new char[size]);
        bufferSize_ = size;
    }

    void onRead(const std::error_code& error, const char* data, std::size_t n) {
        reading_ = false;
        if (state_ == State::open && n > 0) {
            // A copy is called, so the handler may replace onData while it runs. Bytes that arrive
            // once a close has begun are dropped.
            auto callback = onData;
            if (callback) callback(std::string_view(data, n));
        }
        if (pendingShrink_) {
            pendingShrink_ = false;
            resizeBuffer(smallRead);
        }
        // A close() from inside onData may already have asked for the next read.
        if (state_ == State::closed || reading_) return;
        if (state_ == State::lingering) {  // plain TCP: input after our end is read and dropped
            // Our side has been sent and ended by now, so even a reset from the peer counts as a
            // normal close.
            if (error) return finish({});
            return read();
        }
        if (error) {
            if (isEnd(error)) {
                peerEnded_ = true;
                // The peer has ended only its own direction. We can still send, and no further
                // read is started; the connection stays until it is closed, a deadline passes or a
                // write fails.
                if (state_ == State::open) {
                    auto callback = onEnd;
                    if (callback) callback();
                    return;
                }
                return proceed();
            }
            // Our own cancel, so that the TLS shutdown has the stream to itself.
            if (error == asio::error::operation_aborted && state_ != State::open) return proceed();
            return finish(error);
        }
        // A plain connection goes on reading while it drains. A TLS one stops, because its
        // shutdown needs the stream without a read pending.
        if (state_ == State::open || !tls) return read();
        proceed();
    }

    std::size_t frontRemaining() const { return queue_.empty() ? 0 : queue_.front()->size() - frontOffset_; }

    // Lets go of the first `n` queued bytes, which the system has taken.
    void consume(std::size_t n) {
        // The count must not exceed what is queued, or the loop would pop from an empty queue.
        // With messages of 10 and 20 bytes, 4 of the first already taken and n = 16, the first
        // goes with its 6 remaining bytes and frontOffset_ becomes 10 in the second.
        queuedBytes_ -= n;
        while (n > 0) {
            const std::size_t left = frontRemaining();
            if (n < left) {
                frontOffset_ += n;
                return;
            }
            n -= left;
            queue_.pop_front();
            frontOffset_ = 0;
        }
    }

    // TLS: one message at a time through the stream.
    void write() {
        writing_ = true;
        // The message stays in the queue until onWrite(), which keeps its bytes valid during the
        // write.
        const std::string& front = *queue_.front();
        asio::async_write(stream_, asio::buffer(front.data() + frontOffset_, front.size() - frontOffset_),
                          [self = this->shared_from_this()](const std::error_code& error, std::size_t n) {
                              self->onWrite(error, n);
                          });
    }

    void onWrite(const std::error_code& error, std::size_t n) {
        writing_ = false;
        // finish() left the queue in place because this write was still using its front message.
        // It must not reach consume(): queuedBytes_ is already 0 and the subtraction would wrap
        // around.
        if (state_ == State::closed) {
            queue_.clear();
            return;
        }
        consume(n);
        if (error) return finish(error);
        if (!queue_.empty()) return write();
        proceed();
    }

    // Plain TCP: hands the system what it takes now, many messages per call, without waiting
    // and without a task of its own; waits for room only when something is left.
    void flush() {
        while (!queue_.empty()) {
            iovec parts[writeParts];
            int count = 0;
            // Only the first message can be partly sent, so the offset applies to it and is 0 for
            // the others.
            std::size_t offset = frontOffset_;
            for (auto it = queue_.begin(); it != queue_.end() && count < writeParts; ++it, ++count) {
                parts[count].iov_base = const_cast<char*>((*it)->data() + offset);
                parts[count].iov_len = (*it)->size() - offset;
                offset = 0;
            }
            msghdr message{};
            message.msg_iov = parts;
            message.msg_iovlen = static_cast<std::size_t>(count);
            const ssize_t n = ::sendmsg(lowest().native_handle(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                return finish(systemError(errno));
            }
            consume(static_cast<std::size_t>(n));
        }
        if (!queue_.empty()) {
            // While this is set, send() only queues. Otherwise a new message could overtake the
            // bytes still waiting here.
            writing_ = true;
            lowest().async_wait(tcp::socket::wait_write, [self = this->shared_from_this()](const std::error_code& error) {
                self->writing_ = false;
                if (self->state_ == State::closed) return;
                if (error) return self->finish(error);
                self->flush();
            });
            return;
        }
        proceed();
    }

    // Moves a close on once the queue has drained: TLS close_notify, then our TCP end, then
    // reading until the peer ends too, so that unread input does not turn into a reset that
    // could destroy the answer on its way.
    void proceed() {
        // Called after each step that may have been the last one missing; it does nothing until a
        // close was asked for, no write is pending and the queue is empty.
        if (state_ != State::draining || writing_ || !queue_.empty()) return;
        // The clock starts once the queue is empty, not at close(), and later calls do not extend
        // it.
        armLinger();
        if constexpr (tls) {
            if (reading_) {
                std::error_code ignored;
                lowest().cancel(ignored);
                return;  // the read's completion comes back here
            }
            state_ = State::shuttingDown;
            // Send close_notify without waiting for the peer's.
            SSL_set_shutdown(stream_.native_handle(), SSL_get_shutdown(stream_.native_handle()) | SSL_RECEIVED_SHUTDOWN);
            stream_.async_shutdown([self = this->shared_from_this()](const std::error_code&) {
                if (self->state_ == State::shuttingDown) self->endOurSide();
            });
        } else {
            endOurSide();
        }
    }

    void endOurSide() {
        state_ = State::lingering;
        std::error_code ignored;
        lowest().shutdown(tcp::socket::shutdown_send, ignored);
        // With both directions ended there is nothing left to wait for.
        if (peerEnded_) return finish({});
        if constexpr (tls)
            readRaw();
        else if (!reading_)
            read();
    }

    // Reads below the TLS layer, since our TLS session is already shut down and the bytes are only
    // thrown away.
    void readRaw() {
        socket().async_read_some(asio::buffer(buffer_.get(), bufferSize_),
                                 [self = this->shared_from_this()](const std::error_code& error, std::size_t) {
                                     if (self->state_ != State::lingering) return;
                                     if (error) return self->finish({});
                                     self->readRaw();
                                 });
    }

    void armLinger() {
        if (lingerArmed_) return;
        lingerArmed_ = true;
        linger_.expires_after(limits_.lingerLimit);
        linger_.async_wait([self = this->shared_from_this()](const std::error_code& error) {
            if (error || self->state_ == State::closed) return;
            // Running out of time while lingering is no failure, as our side is complete by then.
            // Before that, the TLS shutdown was still under way and the close reports ETIMEDOUT.
            self->finish(self->state_ == State::lingering ? std::error_code() : systemError(ETIMEDOUT));
        });
    }

    // The one way into the closed state. The check makes it harmless to call twice, and onClose
    // runs at most once.
    void finish(std::error_code why) {
        if (state_ == State::closed) return;
        state_ = State::closed;
        ++deadlineGeneration_;
        deadline_.cancel();
        linger_.cancel();
        std::error_code ignored;
        lowest().close(ignored);
        // A plain connection's wait for room holds no bytes; a TLS write in progress holds its message.
        if (!tls || !writing_) queue_.clear();
        queuedBytes_ = 0;
        // Posted, so that onClose does not run inside the send(), close() or abort() that caused
        // it. The callbacks are released there too; one that holds this connection would otherwise
        // keep it alive for good.
        asio::post(stream_.get_executor(), [self = this->shared_from_this(), why = standard(why)] {
            auto callback = std::move(self->onClose);
            self->onClose = nullptr;
            self->onData = nullptr;
            self->onEnd = nullptr;
            if (callback) callback(why);
        });
    }

    Stream stream_;
    std::shared_ptr<asio::ssl::context> context_;  // outlives the stream's SSL object
    ConnectionLimits limits_;
    asio::steady_timer deadline_;
    asio::steady_timer linger_;
    std::shared_ptr<ReadScratch> scratch_;  // plain reads
    std::unique_ptr<char[]> buffer_;        // TLS reads
    std::size_t bufferSize_ = 0;
    bool pendingShrink_ = false;
    State state_;
    std::deque<SharedBytes> queue_;
    std::size_t frontOffset_ = 0;  // bytes of the first message already taken by the system
    std::size_t queuedBytes_ = 0;  // not yet taken
    // On TLS an async_write is in progress; on plain TCP we wait for room in the socket.
    bool writing_ = false;
    // A read or a wait for input is pending. readRaw() does not set it.
    bool reading_ = false;
    bool started_ = false;
    bool peerEnded_ = false;
    bool lingerArmed_ = false;
    std::uint64_t deadlineGeneration_ = 0;
    IPv4Endpoint peer_, local_;
};

// Errors of one would-be connection: try the next at once.
bool isPerConnection(const std::error_code& error) {
    // Linux reports network errors already pending on a new connection through accept(), so codes
    // such as EHOSTUNREACH concern that one peer and not the listener.
    switch (errnoOf(error)) {
        case ECONNABORTED: case EINTR: case EAGAIN: case EPROTO: case ENETDOWN: case ENETUNREACH:
        case EHOSTUNREACH: case EHOSTDOWN: case ENONET: case ENOPROTOOPT: case EOPNOTSUPP: case EPERM:
        case ECONNRESET:
            return true;
        default:
            return false;
    }
}

// Shortages that pass: wait a little before accepting again.
bool isShortage(const std::error_code& error) {
    switch (errnoOf(error)) {
        case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM:
            return true;
        default:
            return false;
    }
}

// One accept is pending at a time, and its handler holds the loop alive. close() completes that
// handler, which then lets go. The loop has to be owned by a shared_ptr, and open() comes before
// accept().
class AcceptLoop final : public std::enable_shared_from_this<AcceptLoop> {
public:
    AcceptLoop(asio::io_context& context, ListenOptions options, std::shared_ptr<asio::ssl::context> tls,
               std::shared_ptr<ReadScratch> scratch)
        : acceptor_(context),
          backoff_(context),
          options_(std::move(options)),
          tls_(std::move(tls)),
          scratch_(std::move(scratch)) {}

    void open() {
        std::error_code error;
        auto address = asio::ip::make_address_v4(options_.address, error);
        if (error) throw std::system_error(systemError(EINVAL));
        auto check = [](const std::error_code& e) {
            if (e) throw std::system_error(standard(e));
        };
        acceptor_.open(tcp::v4(), error);
        check(error);
        setCloseOnExec(acceptor_.native_handle());
        // Set before bind, so that a restarted server can take its port again while old
        // connections are still in TIME_WAIT.
        acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
        check(error);
        acceptor_.bind(tcp::endpoint(address, options_.port), error);
        check(error);
        acceptor_.listen(asio::socket_base::max_listen_connections, error);
        check(error);
        // With options_.port at 0 the system picks a free port, and this is where its number is
        // learned.
        port_ = acceptor_.local_endpoint(error).port();
    }

    void accept() {
        acceptor_.async_accept([self = shared_from_this()](const std::error_code& error, tcp::socket socket) {
            self->onAccept(error, std::move(socket));
        });
    }

    // Also lets go of the callbacks and what they hold.
    void close() {
        // Handlers that are already queued look at this flag, since closing the acceptor cannot
        // take them back. Calling again does no harm, which the listener's destructor relies on.
        // Connections already handed over are not touched.
        closed_ = true;
        std::error_code ignored;
        acceptor_.close(ignored);
        backoff_.cancel();
        options_.admit = nullptr;
        options_.onConnection = nullptr;
        options_.onFailure = nullptr;
    }

    std::uint16_t port() const { return port_; }

private:
    static constexpr std::chrono::milliseconds firstBackoff{20}, longestBackoff{1000};

    void onAccept(const std::error_code& error, tcp::socket socket) {
        if (closed_) return;
        if (!error) {
            delay_ = firstBackoff;
            take(std::move(socket));
            // The callbacks run by take() may have closed the listener.
            if (!closed_) accept();
            return;
        }
        if (isPerConnection(error)) return accept();
        if (isShortage(error)) {
            backoff_.expires_after(delay_);
            // Retrying at once would spin, as the waiting connection is still there. The waits go
            // 20, 40, 80, 160, 320, 640 and then 1000 ms, and an accepted connection sets them
            // back to 20.
            delay_ = std::min(delay_ * 2, longestBackoff);
            backoff_.async_wait([self = shared_from_this()](const std::error_code& e) {
                if (!e && !self->closed_) self->accept();
            });
            return;
        }
        // Copied first, because close() empties the options. The callback then finds the listener
        // already closed.
        auto failed = options_.onFailure;
        close();
        if (failed) failed(standard(error).message());
    }

    template <class Stream>
    void hand(std::shared_ptr<StreamConnection<Stream>> connection) {
        auto admit = options_.admit;  // a copy: the call may close the listener
        // The endpoints come first, so that admit can look at the peer's address and user.
        if (!connection->readEndpoints() || (admit && !admit(*connection))) return connection->abort();
        if (closed_) return connection->abort();
        // The weak pointer keeps a slow handshake from holding a listener that has been given up.
        connection->handshake([weak = weak_from_this()](std::shared_ptr<Connection> ready) {
            auto loop = weak.lock();
            // A listener stopped during the handshake serves nobody.
            if (!loop || loop->closed_ || !loop->options_.onConnection) return ready->abort();
            // A copy again, since the callback may close the listener and so clear the option
            // while it runs.
            auto callback = loop->options_.onConnection;
            callback(std::move(ready));
        });
    }

    void take(tcp::socket socket) {
        setCloseOnExec(socket.native_handle());
        std::error_code ignored;
        // Small messages go out at once instead of waiting for earlier ones to be acknowledged. If
        // the option cannot be set, the connection still works.
        socket.set_option(tcp::no_delay(true), ignored);
        if (tls_)
            hand(std::make_shared<StreamConnection<TlsStream>>(std::move(socket), options_.limits, tls_, nullptr));
        else
            hand(std::make_shared<StreamConnection<tcp::socket>>(std::move(socket), options_.limits, nullptr, scratch_));
    }

    tcp::acceptor acceptor_;
    asio::steady_timer backoff_;
    ListenOptions options_;
    std::shared_ptr<asio::ssl::context> tls_;
    std::shared_ptr<ReadScratch> scratch_;
    std::chrono::milliseconds delay_ = firstBackoff;
    std::uint16_t port_ = 0;
    bool closed_ = false;
};

// The owner's handle. Destroying it stops the accepting, even though a pending handler may hold
// the loop a little longer.
class AsioListener final : public Listener {
public:
    explicit AsioListener(std::shared_ptr<AcceptLoop> loop) : loop_(std::move(loop)) {}
    ~AsioListener() override { loop_->close(); }
    std::uint16_t port() const override { return loop_->port(); }
    void close() override { loop_->close(); }

private:
    std::shared_ptr<AcceptLoop> loop_;
};

std::shared_ptr<asio::ssl::context> makeServerContext(const TlsCredentials& identity) {
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    SSL_CTX* native = context->native_handle();
    SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    bool ok = SSL_CTX_use_certificate(native, identity.leaf()) == 1 &&
              SSL_CTX_use_PrivateKey(native, identity.key()) == 1;
    // add1 takes a reference of its own, so the identity keeps its certificates. After a first
    // failure the remaining steps are skipped.
    for (auto* cert : identity.intermediates()) ok = ok && SSL_CTX_add1_chain_cert(native, cert) == 1;
    ok = ok && SSL_CTX_check_private_key(native) == 1;
    // Failed calls leave entries in this thread's OpenSSL error queue, where a later TLS operation
    // could take them for its own.
    ERR_clear_error();
    if (!ok) throw std::invalid_argument("The TLS identity cannot be used");
    return context;
}

class LinuxTransport final : public Transport {
public:
    explicit LinuxTransport(asio::io_context& context) : context_(context) {}

    // Throws when the identity is unusable or the address cannot be bound, and then no listener is
    // left behind. No callback runs before this returns, because accepted connections are
    // delivered by the context.
    std::unique_ptr<Listener> listen(ListenOptions options) override {
        std::shared_ptr<asio::ssl::context> tls;
        if (options.identity) tls = makeServerContext(*options.identity);
        auto loop = std::make_shared<AcceptLoop>(context_, std::move(options), std::move(tls), scratch_);
        loop->open();
        loop->accept();
        return std::make_unique<AsioListener>(std::move(loop));
    }

private:
    asio::io_context& context_;
    // Shared with the plain connections, which may outlive the transport.
    std::shared_ptr<ReadScratch> scratch_ = std::make_shared<ReadScratch>();
};

}  // namespace

// The context is held by reference and must outlive the transport.
std::unique_ptr<Transport> makeLinuxTransport(asio::io_context& context) {
    return std::make_unique<LinuxTransport>(context);
}

}  // namespace panelwick
