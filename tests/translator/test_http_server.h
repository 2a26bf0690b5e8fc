#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: one thread per connection,
// every request recorded, each answered by a scripted handler. An answer can
// also be a stall (the request is read and never answered until the client
// gives up), a hang-up (the connection is closed without an answer) or a cut
// (the head and part of the body, then the connection is closed). Answers to
// HEAD requests carry the head only. Shared by every test that needs a server.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvaro_pro::testing {

class TestHttpServer {
 public:
  struct Request {
    std::string method;
    std::string target;                          // path and query exactly as sent
    std::map<std::string, std::string> headers;  // names in lower case
  };

  struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json; charset=utf-8";
    enum class Mode { answer, stall, hang_up, cut } mode = Mode::answer;
    // Further header lines ("Name: value"), sent after Content-Type.
    std::vector<std::string> headers;
    // When set, the Content-Length announced instead of the body's length
    // (a HEAD answer, or a cut that announces the whole file).
    // answer: when not empty, the body is sent in these pieces (after the
    // head, each after `gap`) instead of `body`.
    // stall: when `body` is not empty, the head (announcing more bytes than
    // that) and `body` are sent before the stall.
    std::vector<std::string> pieces;
    std::chrono::milliseconds gap{0};
    long long content_length = -1;
    // cut: `body` is sent after a head announcing `content_length`, then the
    // connection is closed.
    // false: no Content-Length; the body ends when the connection closes.
    bool announce_length = true;
    // answer: the body is sent with "Transfer-Encoding: chunked" (no Content-Length), one chunk
    // per piece (or the whole body as one).
    bool chunked = false;
    // answer: when set, the body is made by calling this with 0, 1, 2... and sending each piece
    // it returns, until it returns an empty piece or the client closes the connection (an
    // endless body, say).
    std::function<std::string(std::size_t index)> stream;
  };

  using Handler = std::function<Reply(const Request&)>;

  TestHttpServer();  // listens on an ephemeral port of 127.0.0.1
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path_prefix`.
  std::string base_url(const std::string& path_prefix = "") const;

  void set_handler(Handler handler);
  std::vector<Request> requests() const;
  void clear_requests();

  // A loopback port that nothing listens on (connections are refused).
  static int unused_port();

 private:
  void accept_loop();
  void serve(int fd);

  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  Handler handler_;
  std::vector<Request> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace kelvaro_pro::testing
