/*
 * Diverts libav's process-wide log to one replaceable sink and ties each message to the media file
 * its thread is reading. A scope records its file in thread-local state, the callback consults
 * that state to keep or drop the line, and a kept line goes to the sink under a mutex. The sink is
 * shared between threads, while the current file and the last reported one belong to each thread.
 */
#include "asr/audio/media_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace asr {

namespace {

std::mutex& sink_lock() {
  static std::mutex m;
  return m;
}
MediaLogSink& sink() {
  static MediaLogSink s;
  return s;
}

struct ThreadState {
  const std::filesystem::path* file = nullptr;  // the innermost scope's file
  std::filesystem::path reported;               // the file whose message was kept last
  bool has_reported = false;
};
thread_local ThreadState t_state;

void deliver(const std::string& file, const std::string& message) {
  // The sink runs with the lock held, so it must not call set_media_log_sink, which takes the same
  // non-recursive mutex.
  std::lock_guard lock(sink_lock());
  if (sink()) sink()(file, message);
}

extern "C" void route_libav_message(void* context, int level, const char* format, va_list args) {
  if (level > AV_LOG_WARNING) return;
  ThreadState& state = t_state;
  if (state.file != nullptr && state.has_reported && state.reported == *state.file) return;
  char line[1024];
  int print_prefix = 0;  // the component's "[mp3float @ 0x...]" says nothing to a reader
  av_log_format_line2(context, level, format, args, line, sizeof line, &print_prefix);
  std::string message(line);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  if (message.empty()) return;
  try {
    if (state.file != nullptr) {
      state.reported = *state.file;
      state.has_reported = true;
      deliver(state.file->string(), message);
    } else {
      deliver({}, message);
    }
  } catch (...) {
    // No exception may cross libav's C frames; a message that cannot be kept is dropped.
  }
}

}  // namespace

void set_media_log_sink(MediaLogSink s) {
  std::lock_guard lock(sink_lock());
  sink() = std::move(s);
}

MediaLogScope::MediaLogScope(const std::filesystem::path& file) : previous_(t_state.file) {
  static std::once_flag routed;
  std::call_once(routed, [] { av_log_set_callback(route_libav_message); });
  ThreadState& state = t_state;
  // The reported mark outlives its scope, so a second scope of the same file stays quiet; only a
  // different path clears it.
  if (state.has_reported && state.reported != file) state.has_reported = false;
  // Only the address is kept, so the path must outlive the scope.
  state.file = &file;
}

MediaLogScope::~MediaLogScope() { t_state.file = previous_; }

}  // namespace asr
