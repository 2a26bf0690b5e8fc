#pragma once
// A file sink that rotates by size: when writing a record would bring the file
// to `max_bytes` or more, the file first becomes "<file>.1" (an older ".1"
// becomes ".2", and so on; the oldest backup beyond `backup_count` is deleted)
// and a new file is begun. The file is opened for appending; every record is
// flushed when written.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

#include <spdlog/sinks/base_sink.h>

namespace kelvaro_pro::config {

class SizeRotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Opens (creating if needed) `path` for appending. Throws std::runtime_error
  // when the file cannot be opened.
  SizeRotatingFileSink(std::filesystem::path path, std::size_t max_bytes, std::size_t backup_count);
  ~SizeRotatingFileSink() override = default;

  const std::filesystem::path& path() const { return _path; }
  std::size_t max_bytes() const { return _max_bytes; }
  std::size_t backup_count() const { return _backup_count; }

  // "<file>.<index>", index from 1.
  std::filesystem::path backup_path(std::size_t index) const;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const noexcept {
      if (f) std::fclose(f);
    }
  };

  void open_();
  void rotate_();

  std::filesystem::path _path;
  std::size_t _max_bytes;
  std::size_t _backup_count;
  std::unique_ptr<std::FILE, FileCloser> _file;
  std::size_t _size = 0;
};

}  // namespace kelvaro_pro::config
