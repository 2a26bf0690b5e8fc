#include "kelvaro_pro/audio/wav_window_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#include <SDL_rwops.h>

namespace kelvaro_pro::audio {
namespace {

struct Window {
  SDL_RWops* file = nullptr;
  std::array<unsigned char, WavWindowStream::HEADER_BYTES> header{};
  std::uint64_t data_start = 0;  // file offset of the window's first sample byte
  std::uint64_t data_bytes = 0;  // bytes of samples in the window
  std::uint64_t position = 0;    // in the virtual stream
};

void put16(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v & 0xff);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xff);
}

void put32(unsigned char* p, std::uint32_t v) {
  put16(p, v & 0xffff);
  put16(p + 2, v >> 16);
}

Window* window_of(SDL_RWops* rw) { return static_cast<Window*>(rw->hidden.unknown.data1); }

std::uint64_t total_bytes(const Window& w) { return WavWindowStream::HEADER_BYTES + w.data_bytes; }

Sint64 SDLCALL window_size(SDL_RWops* rw) { return static_cast<Sint64>(total_bytes(*window_of(rw))); }

Sint64 SDLCALL window_seek(SDL_RWops* rw, Sint64 offset, int whence) {
  Window& w = *window_of(rw);
  Sint64 base = 0;
  switch (whence) {
    case RW_SEEK_SET: base = 0; break;
    case RW_SEEK_CUR: base = static_cast<Sint64>(w.position); break;
    case RW_SEEK_END: base = static_cast<Sint64>(total_bytes(w)); break;
    default: return SDL_SetError("WavWindowStream: bad whence");
  }
  const Sint64 target = base + offset;
  if (target < 0) return SDL_SetError("WavWindowStream: seek before start");
  w.position = static_cast<std::uint64_t>(target);
  return target;
}

size_t SDLCALL window_read(SDL_RWops* rw, void* ptr, size_t size, size_t maxnum) {
  Window& w = *window_of(rw);
  if (size == 0 || maxnum == 0) return 0;
  const std::uint64_t end = total_bytes(w);
  const std::uint64_t wanted =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(size) * maxnum, end > w.position ? end - w.position : 0);
  auto* out = static_cast<unsigned char*>(ptr);
  std::uint64_t done = 0;
  while (done < wanted) {
    if (w.position < WavWindowStream::HEADER_BYTES) {
      const std::uint64_t n = std::min(wanted - done, WavWindowStream::HEADER_BYTES - w.position);
      std::memcpy(out + done, w.header.data() + w.position, n);
      done += n;
      w.position += n;
      continue;
    }
    const std::uint64_t file_offset = w.data_start + (w.position - WavWindowStream::HEADER_BYTES);
    if (SDL_RWseek(w.file, static_cast<Sint64>(file_offset), RW_SEEK_SET) < 0) break;
    const size_t got = SDL_RWread(w.file, out + done, 1, static_cast<size_t>(wanted - done));
    if (got == 0) break;
    done += got;
    w.position += got;
  }
  // Whole objects only, as SDL_RWread promises; a partial one is given back.
  const size_t objects = static_cast<size_t>(done / size);
  w.position -= done - static_cast<std::uint64_t>(objects) * size;
  return objects;
}

size_t SDLCALL window_write(SDL_RWops*, const void*, size_t, size_t) {
  SDL_SetError("WavWindowStream: read-only");
  return 0;
}

int SDLCALL window_close(SDL_RWops* rw) {
  if (rw == nullptr) return 0;
  Window* w = window_of(rw);
  int rc = 0;
  if (w != nullptr) {
    if (w->file != nullptr) rc = SDL_RWclose(w->file);
    delete w;
  }
  SDL_FreeRW(rw);
  return rc;
}

}  // namespace

SDL_RWops* WavWindowStream::open(const std::filesystem::path& wav, const WavHeaderInfo& info,
                                 std::uint64_t start_frame) {
  auto* w = new Window();
  w->file = SDL_RWFromFile(wav.string().c_str(), "rb");
  if (w->file == nullptr) {
    delete w;
    throw std::runtime_error(std::string("SDL_RWFromFile: ") + SDL_GetError());
  }
  const std::uint64_t first = std::min(start_frame, info.frame_count);
  w->data_start = info.data_offset + first * info.block_align;
  w->data_bytes = std::min<std::uint64_t>((info.frame_count - first) * info.block_align, 0xFFFFFFFFull - 36);

  unsigned char* h = w->header.data();
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, static_cast<std::uint32_t>(36 + w->data_bytes));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, info.format_tag == 0x0003 ? 0x0003 : 0x0001);
  put16(h + 22, info.channels);
  put32(h + 24, info.frame_rate);
  put32(h + 28, info.frame_rate * info.block_align);
  put16(h + 32, info.block_align);
  put16(h + 34, info.bits_per_sample);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, static_cast<std::uint32_t>(w->data_bytes));

  SDL_RWops* rw = SDL_AllocRW();
  if (rw == nullptr) {
    SDL_RWclose(w->file);
    delete w;
    throw std::runtime_error(std::string("SDL_AllocRW: ") + SDL_GetError());
  }
  rw->size = window_size;
  rw->seek = window_seek;
  rw->read = window_read;
  rw->write = window_write;
  rw->close = window_close;
  rw->type = SDL_RWOPS_UNKNOWN;
  rw->hidden.unknown.data1 = w;
  return rw;
}

}  // namespace kelvaro_pro::audio
