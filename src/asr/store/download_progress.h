#pragma once
// What a model download reports while it runs, and the options every download takes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace asr {

struct DownloadProgress {
  std::string model;                   // the name being downloaded ("small", "org/name")
  std::string source;                  // where it comes from when that is worth telling (a size's
                                       // second repository, "openai/whisper-small"); else empty
  std::uint64_t done_bytes = 0;        // bytes on disk so far, a resumed part included
  std::uint64_t total_bytes = 0;       // bytes of the whole download; 0 while not known yet
  double bytes_per_second = 0;         // recent rate; 0 until measured
  std::optional<double> seconds_left;  // from the recent rate; absent while not known
  bool waiting = false;                // another process is downloading the same file
};

// Called on the downloading thread several times a second (and at least once a second while
// waiting). May throw to cancel: the download stops, its partial file stays for the next try, and
// the same exception leaves the download call.
using DownloadProgressCallback = std::function<void(const DownloadProgress&)>;

struct DownloadOptions {
  // Told about progress; may throw to cancel. Empty: no reports.
  DownloadProgressCallback progress;
  // Bound on name resolution, connect and TLS handshake.
  std::chrono::milliseconds connect_timeout{10000};
  // A server that sends nothing for this long has stalled.
  std::chrono::milliseconds stall_timeout{30000};
  // Further tries, each resuming where the last stopped, after a cut connection or a stall that
  // came after some bytes.
  int retries = 3;
  // Bytes kept free on the disk beyond the download itself.
  std::uint64_t free_space_margin = 64ull << 20;
};

}  // namespace asr
