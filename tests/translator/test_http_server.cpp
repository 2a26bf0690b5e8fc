/*
 * Plays back scripted HTTP/1.1 replies on a loopback port, one request per connection, so that
 * client code can be tested against normal, slow, broken and stalled servers. An acceptor thread
 * waits on the listening socket and starts a thread for each connection, which reads the request
 * head, records it, asks the handler for a reply and sends that in the mode it names. The mutex
 * guards the recorded requests, the handler and the list of connection threads. Shutdown sets a
 * flag and writes to a pipe that wakes the acceptor; the acceptor must be joined before the
 * connection threads are collected.
 */
#include "test_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace kelvaro_pro::testing {

namespace {

std::string reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 416: return "Range Not Satisfiable";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// False when the client has gone.
bool send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished client
    // into an error return instead of a SIGPIPE that would end the test process.
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// One piece of a chunked body ("" ends it).
std::string chunk(const std::string& piece) {
  char size[32];
  // The size line is hexadecimal: 26 bytes give "1a". An empty piece gives "0" and a blank line,
  // which is the end mark of a chunked body.
  std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
  return size + piece + "\r\n";
}

std::string trim_blanks(const std::string& s) {
  const auto begin = s.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  const auto end = s.find_last_not_of(" \t");
  return s.substr(begin, end - begin + 1);
}

// Reads the request head (line and headers); false on a closed or broken connection.
bool read_request(int fd, TestHttpServer::Request& request) {
  std::string head;
  char buffer[4096];
  // The head may arrive in several reads, so the whole text is searched each time; the blank line
  // can be split between two of them.
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    // The five seconds apply to each wait for data, not to the request as a whole.
    if (::poll(&p, 1, 5000) <= 0) return false;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    head.append(buffer, static_cast<std::size_t>(n));
    if (head.size() > 65536) return false;
  }
  // Cuts off the blank line and whatever body bytes came with it; the body is not parsed. The last
  // header now has no line break after it, which is what ends the loop below.
  head.resize(head.find("\r\n\r\n"));
  std::size_t line_end = head.find("\r\n");
  const std::string line = head.substr(0, line_end);
  const auto first_space = line.find(' ');
  // With no space at all, first_space + 1 wraps round to 0 and this search fails as well, so both
  // results can be checked together afterwards.
  const auto second_space = line.find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) return false;
  request.method = line.substr(0, first_space);
  request.target = line.substr(first_space + 1, second_space - first_space - 1);
  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string header = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const auto colon = header.find(':');
    if (colon == std::string::npos) continue;
    std::string name = header.substr(0, colon);
    // Names are stored in lower case, so handlers must look up "range" and not "Range". If a
    // header is repeated, the last value stays.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    request.headers[name] = trim_blanks(header.substr(colon + 1));
  }
  return true;
}

}  // namespace

TestHttpServer::TestHttpServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  const int yes = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname reads back below.
  address.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listen_fd_, 64) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("bind/listen failed");
  }
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("pipe failed");
  }
  // Started last, because the loop uses the listening socket and the pipe at once. The socket is
  // already listening, so clients may connect as soon as the constructor returns.
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestHttpServer::~TestHttpServer() {
  stopping_ = true;
  const char byte = 0;
  [[maybe_unused]] const auto ignored = ::write(wake_pipe_[1], &byte, 1);
  // Once the acceptor has ended, no further thread can be added to the list taken below.
  acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    // The threads are joined outside the lock, since serve() takes the same mutex and would
    // otherwise never finish.
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
  ::close(listen_fd_);
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
}

std::string TestHttpServer::base_url(const std::string& path_prefix) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path_prefix;
}

void TestHttpServer::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

// Returns a copy made under the lock, so a test can look through it while connections go on adding
// requests.
std::vector<TestHttpServer::Request> TestHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TestHttpServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

int TestHttpServer::unused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);  // bound but never listening: the port refuses connections once closed
  return ntohs(address.sin_port);
}

void TestHttpServer::accept_loop() {
  while (!stopping_) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    // Waits without a time limit; the byte written by the destructor is what ends an idle wait.
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // Finished threads stay in the list until the destructor joins them.
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void TestHttpServer::serve(int fd) {
  Request request;
  if (!read_request(fd, request)) {
    ::close(fd);
    return;
  }
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    // The handler is copied and then called without the lock, so a slow one does not hold up other
    // connections, and set_handler can replace it meanwhile.
    handler = handler_;
  }
  Reply reply = handler ? handler(request) : Reply{404, "{}"};

  // Builds the status line and headers. A content_length of zero or more replaces the real length,
  // which lets a test announce more or less than it sends. Chunked replies carry no length, and
  // with announce_length off only the closing of the connection marks the end.
  const auto head = [&](std::size_t content_length) {
    std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason_phrase(reply.status) + "\r\n";
    text += "Content-Type: " + reply.content_type + "\r\n";
    for (const auto& line : reply.headers) text += line + "\r\n";
    if (reply.chunked)
      text += "Transfer-Encoding: chunked\r\n";
    else if (reply.announce_length)
      text +=
          "Content-Length: " +
          std::to_string(reply.content_length >= 0 ? static_cast<std::size_t>(reply.content_length) : content_length) +
          "\r\n";
    text += "Connection: close\r\n\r\n";
    return text;
  };

  // Announces the size of the body without sending it. The other modes apply to HEAD requests too.
  if (request.method == "HEAD" && reply.mode == Reply::Mode::answer) {
    send_all(fd, head(reply.body.size()));
    ::shutdown(fd, SHUT_WR);
  } else if (reply.mode == Reply::Mode::cut) {
    send_all(fd, head(reply.body.size()) + reply.body);
    ::shutdown(fd, SHUT_RDWR);
  } else if (reply.mode == Reply::Mode::stall) {
    // Unless content_length is set, the head promises 100 bytes more than follow: a body of 20
    // announces 120, so the client keeps waiting. With an empty body not even the head is sent.
    if (!reply.body.empty()) send_all(fd, head(reply.body.size() + 100) + reply.body);
    // Hold the connection open without a further byte until the client gives
    // up (it closes its end) or the server shuts down.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    char buffer[256];
    while (!stopping_ && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      // The short wait lets the loop notice a shutdown within about 100 ms. Bytes from the client
      // are read and dropped; a result of 0 or less means it has gone.
      if (::poll(&p, 1, 100) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
    }
  } else if (reply.mode == Reply::Mode::answer && (reply.stream || reply.chunked)) {
    bool open = send_all(fd, head(0));
    const auto send_piece = [&](const std::string& piece) {
      // Once a send fails or shutdown begins, open stays false and the later pieces are skipped.
      open = open && !stopping_ && send_all(fd, reply.chunked ? chunk(piece) : piece);
    };
    if (reply.stream) {
      // The generator is asked for piece 0, 1, 2 and so on until it returns an empty string or the
      // connection is no longer open.
      for (std::size_t i = 0; open; ++i) {
        const std::string piece = reply.stream(i);
        if (piece.empty()) break;
        send_piece(piece);
      }
    } else if (!reply.pieces.empty()) {
      for (const auto& piece : reply.pieces) send_piece(piece);
    } else if (!reply.body.empty()) {
      send_piece(reply.body);
    }
    // The end mark is sent only if every piece went out, so a body broken off early stays
    // recognisable as incomplete.
    if (open && reply.chunked) send_all(fd, chunk(""));
    ::shutdown(fd, SHUT_WR);
  } else if (reply.mode == Reply::Mode::answer && !reply.pieces.empty()) {
    std::size_t length = 0;
    for (const auto& piece : reply.pieces) length += piece.size();
    send_all(fd, head(length));
    for (const auto& piece : reply.pieces) {
      // The pause also comes before the first piece, so the head goes out ahead of the body. Three
      // pieces with a gap of 50 ms take at least 150 ms.
      std::this_thread::sleep_for(reply.gap);
      if (stopping_) break;
      send_all(fd, piece);
    }
    ::shutdown(fd, SHUT_WR);
  } else if (reply.mode == Reply::Mode::answer) {
    send_all(fd, head(reply.body.size()) + reply.body);
    ::shutdown(fd, SHUT_WR);
  }
  ::close(fd);
}

}  // namespace kelvaro_pro::testing
