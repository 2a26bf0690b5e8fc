#pragma once
// FFmpeg's own messages ("Packet corrupt", "overread", ...) never reach standard error: while a
// media file is being read, libav's log goes to the sink set here, at warning level and above,
// and only the first message of each file is kept (a damaged file repeats its complaint for
// every packet).

#include <filesystem>
#include <functional>
#include <string>

namespace asr {

// `file`: the media file being read (empty for a message outside any MediaLogScope);
// `message`: FFmpeg's line, with its "[component @ address]" prefix removed.
using MediaLogSink = std::function<void(const std::string& file, const std::string& message)>;

// Replaces the sink (nullptr: messages are dropped, the start-up state). Thread-safe.
void set_media_log_sink(MediaLogSink sink);

// While one lives, libav's messages on this thread belong to `file`. Scopes of the same file in a
// row on a thread (the two readings of a transcription) share their one message; a scope of
// another file starts afresh. The first scope routes libav's log for the whole process.
class MediaLogScope {
 public:
  explicit MediaLogScope(const std::filesystem::path& file);
  ~MediaLogScope();
  MediaLogScope(const MediaLogScope&) = delete;
  MediaLogScope& operator=(const MediaLogScope&) = delete;

 private:
  const std::filesystem::path* previous_;
};

}  // namespace asr
