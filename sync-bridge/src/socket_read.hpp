#pragma once
// A connection's read of its next request, without the read that finds
// nothing. Asio's loop tries every read at once before it waits for the
// socket, so a kept connection, read again as soon as its answer is sent,
// pays a failed system call a request: the next request cannot be there yet.
// This read asks the kernel, with the bytes, how many are left behind them
// (TCP_INQ, which counts an end of the stream as one): when none are, it
// tells the loop so, and the loop waits for the socket's next readiness
// before the next read, as it does after a write the socket would not take.
// What arrives later makes the socket ready again, and readiness that comes
// before the next read has that read tried at once, so nothing is missed.
// Any other read on the socket keeps Asio's way, and both agree on what the
// loop knows of the socket. Where the kernel does not say, every read is
// tried first, as Asio's are.
//
// It builds on the internals of the Asio this code is built with (its epoll
// loop and the socket's place in it); with any other version or loop it is
// Asio's own read.

#include <cstddef>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/version.hpp>

#if BOOST_VERSION == 108100 && defined(BOOST_ASIO_HAS_EPOLL) && !defined(BOOST_ASIO_HAS_IO_URING_AS_DEFAULT) && \
    !defined(BOOST_ASIO_HAS_IOCP) && !defined(BOOST_ASIO_DISABLE_EPOLL)
#define QUORVEL_BRIDGE_READ_NOTES_EMPTY 1
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/detail/bind_handler.hpp>
#include <boost/asio/detail/fenced_block.hpp>
#include <boost/asio/detail/handler_alloc_helpers.hpp>
#include <boost/asio/detail/handler_cont_helpers.hpp>
#include <boost/asio/detail/handler_work.hpp>
#include <boost/asio/detail/memory.hpp>
#include <boost/asio/detail/reactor.hpp>
#include <boost/asio/detail/reactor_op.hpp>
#include <boost/asio/detail/socket_ops.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>
#endif

namespace quorvel::bridge::detail {

#ifdef QUORVEL_BRIDGE_READ_NOTES_EMPTY

namespace read_internals {

namespace asio = boost::asio;
using asio::detail::reactor;
using asio::detail::reactor_op;
using socket_implementation = asio::detail::reactive_socket_service_base::base_implementation_type;

// The socket's place in its loop (reached as a derived class may reach it).
struct SocketAccess : asio::ip::tcp::socket {
  static socket_implementation& of(asio::ip::tcp::socket& socket) {
    return (socket.*(&SocketAccess::impl_)).get_implementation();
  }
};

// Asio's receive, but with the count of what is left: a read that leaves
// nothing says that it emptied the socket.
template <class Handler, class IoExecutor>
class NotingRead : public reactor_op {
 public:
  BOOST_ASIO_DEFINE_HANDLER_PTR(NotingRead);

  NotingRead(asio::detail::socket_type socket, bool counts_left, asio::mutable_buffer buffer, Handler& handler,
             const IoExecutor& io_ex)
      : reactor_op(boost::system::error_code(), &NotingRead::do_perform, &NotingRead::do_complete),
        socket_(socket),
        counts_left_(counts_left),
        buffer_(buffer),
        handler_(std::move(handler)),
        work_(handler_, io_ex) {}

  static status do_perform(reactor_op* base) {
    auto* o = static_cast<NotingRead*>(base);
    iovec part{o->buffer_.data(), o->buffer_.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (o->counts_left_) {
      message.msg_control = control;
      message.msg_controllen = sizeof control;
    }
    ssize_t got;
    do {
      got = ::recvmsg(o->socket_, &message, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return not_done;
      o->ec_ = boost::system::error_code(errno, asio::error::get_system_category());
      o->bytes_transferred_ = 0;
      // As Asio's receive: a read that failed or found the end read nothing.
      return done_and_exhausted;
    }
    o->bytes_transferred_ = static_cast<std::size_t>(got);
    if (got == 0) {
      o->ec_ = asio::error::eof;
      return done_and_exhausted;
    }
    o->ec_ = boost::system::error_code();
    for (cmsghdr* c = o->counts_left_ ? CMSG_FIRSTHDR(&message) : nullptr; c != nullptr;
         c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_TCP || c->cmsg_type != TCP_CM_INQ || c->cmsg_len < CMSG_LEN(sizeof(int))) continue;
      int left = 0;
      std::memcpy(&left, CMSG_DATA(c), sizeof left);
      return left == 0 ? done_and_exhausted : done;
    }
    return done;
  }

  static void do_complete(void* owner, asio::detail::operation* base, const boost::system::error_code&,
                          std::size_t) {
    auto* o = static_cast<NotingRead*>(base);
    ptr p = {asio::detail::addressof(o->handler_), o, o};
    asio::detail::handler_work<Handler, IoExecutor> w(std::move(o->work_));
    // The handler is moved out before the memory is given back, as any of
    // Asio's operations does: a part of it may own that memory.
    asio::detail::binder2<Handler, boost::system::error_code, std::size_t> handler(o->handler_, o->ec_,
                                                                                   o->bytes_transferred_);
    p.h = asio::detail::addressof(handler.handler_);
    p.reset();
    if (owner) {
      asio::detail::fenced_block b(asio::detail::fenced_block::half);
      w.complete(handler, handler.handler_);
    }
  }

 private:
  asio::detail::socket_type socket_;
  bool counts_left_;
  asio::mutable_buffer buffer_;
  Handler handler_;
  asio::detail::handler_work<Handler, IoExecutor> work_;
};

// A per-operation cancellation takes the read off the socket's queue.
class ReadCancellation {
 public:
  ReadCancellation(reactor* r, reactor::per_descriptor_data* data, asio::detail::socket_type socket)
      : reactor_(r), data_(data), socket_(socket) {}
  void operator()(asio::cancellation_type_t type) {
    if (!!(type & (asio::cancellation_type::terminal | asio::cancellation_type::partial |
                   asio::cancellation_type::total)))
      reactor_->cancel_ops_by_key(socket_, *data_, reactor::read_op, this);
  }

 private:
  reactor* reactor_;
  reactor::per_descriptor_data* data_;
  asio::detail::socket_type socket_;
};

template <class Handler>
void start_noting_read(asio::ip::tcp::socket& socket, reactor& loop, bool counts_left, asio::mutable_buffer buffer,
                       Handler handler) {
  using Executor = asio::ip::tcp::socket::executor_type;
  using Op = NotingRead<Handler, Executor>;
  socket_implementation& impl = SocketAccess::of(socket);
  const bool is_continuation = boost_asio_handler_cont_helpers::is_continuation(handler);
  auto slot = asio::get_associated_cancellation_slot(handler);
  typename Op::ptr p = {asio::detail::addressof(handler), Op::ptr::allocate(handler), 0};
  p.p = new (p.v) Op(impl.socket_, counts_left, buffer, handler, socket.get_executor());
  if (slot.is_connected())
    p.p->cancellation_key_ = &slot.template emplace<ReadCancellation>(&loop, &impl.reactor_data_, impl.socket_);
  if ((impl.state_ & asio::detail::socket_ops::non_blocking) ||
      asio::detail::socket_ops::set_internal_non_blocking(impl.socket_, impl.state_, true, p.p->ec_)) {
    loop.start_op(reactor::read_op, impl.socket_, impl.reactor_data_, p.p, is_continuation, true);
  } else {
    loop.post_immediate_completion(p.p, is_continuation);
  }
  p.v = p.p = 0;
}

}  // namespace read_internals

// Reads a connection's socket, each read as Asio's async_read_some (the
// buffer must not be empty), except that a read that empties the socket
// has the next one wait for the socket before it tries.
class RequestSocketReader {
 public:
  explicit RequestSocketReader(boost::asio::ip::tcp::socket& socket)
      : socket_(&socket),
        loop_(&boost::asio::use_service<read_internals::reactor>(
            boost::asio::query(socket.get_executor(), boost::asio::execution::context))) {
    const int on = 1;
    counts_left_ = ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_INQ, &on, sizeof on) == 0;
  }

  template <class Token>
  auto read_some(boost::asio::mutable_buffer buffer, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [socket = socket_, loop = loop_, counts = counts_left_, buffer](auto handler) {
          read_internals::start_noting_read(*socket, *loop, counts, buffer, std::move(handler));
        },
        token);
  }

 private:
  boost::asio::ip::tcp::socket* socket_;
  read_internals::reactor* loop_;
  bool counts_left_ = false;  // the kernel says what is left after a read
};

#else

class RequestSocketReader {
 public:
  explicit RequestSocketReader(boost::asio::ip::tcp::socket& socket) : socket_(&socket) {}
  template <class Token>
  auto read_some(boost::asio::mutable_buffer buffer, Token&& token) {
    return socket_->async_read_some(buffer, std::forward<Token>(token));
  }

 private:
  boost::asio::ip::tcp::socket* socket_;
};

#endif

}  // namespace quorvel::bridge::detail
