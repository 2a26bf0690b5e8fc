#include "kelvaro_pro/config/size_rotating_file_sink.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "kelvaro_pro/config/error_text.h"

namespace kelvaro_pro::config {

namespace fs = std::filesystem;

SizeRotatingFileSink::SizeRotatingFileSink(fs::path path, std::size_t max_bytes, std::size_t backup_count)
    : _path(std::move(path)), _max_bytes(max_bytes), _backup_count(backup_count) {
  open_();
}

fs::path SizeRotatingFileSink::backup_path(std::size_t index) const {
  fs::path p = _path;
  p += "." + std::to_string(index);
  return p;
}

void SizeRotatingFileSink::open_() {
  _file.reset();
  std::FILE* f = std::fopen(_path.c_str(), "ab");
  if (!f) {
    throw std::runtime_error("Não foi possível abrir o arquivo de log " + _path.string() + ": " +
                             system_error_text(errno) + ".");
  }
  _file.reset(f);
  std::error_code ec;
  const auto size = fs::file_size(_path, ec);
  _size = ec ? 0 : static_cast<std::size_t>(size);
}

void SizeRotatingFileSink::rotate_() {
  _file.reset();
  std::error_code ec;
  for (std::size_t i = _backup_count; i >= 2; --i) {
    const fs::path src = backup_path(i - 1);
    if (fs::exists(src, ec)) {
      const fs::path dst = backup_path(i);
      fs::remove(dst, ec);
      fs::rename(src, dst, ec);
    }
  }
  const fs::path first = backup_path(1);
  fs::remove(first, ec);
  fs::rename(_path, first, ec);
  // Whatever happened to the renames, keep logging into the base file.
  open_();
}

void SizeRotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t formatted;
  formatter_->format(msg, formatted);
  const std::size_t n = formatted.size();
  if (!_file) open_();
  // Rotate first when this record would bring the file to the limit or
  // beyond. An empty file is never rotated: that would only push a real
  // backup out for nothing (the record goes into the fresh file anyway).
  if (_backup_count > 0 && _max_bytes > 0 && _size > 0 && _size + n >= _max_bytes) {
    rotate_();
  }
  if (std::fwrite(formatted.data(), 1, n, _file.get()) != n) {
    throw spdlog::spdlog_ex("Falha ao escrever no arquivo de log " + _path.string(), errno);
  }
  std::fflush(_file.get());
  _size += n;
}

void SizeRotatingFileSink::flush_() {
  if (_file) std::fflush(_file.get());
}

}  // namespace kelvaro_pro::config
