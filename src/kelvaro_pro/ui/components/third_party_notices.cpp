/*
 * Holds a fixed table of components and answers two questions from it: what text to show for a
 * component, and which component a shared library file belongs to. notice_text turns an entry's id
 * and licence file names into resource paths and joins what it reads. notice_for_library searches
 * the same table by file name. Reading goes through one helper that registers the resources first,
 * so callers need no set-up call.
 */
#include "kelvaro_pro/ui/components/third_party_notices.h"

#include <QFile>

#include <stdexcept>

// Resources of a static library are registered by hand, outside any namespace.
static void init_licenses_resource() {
  static bool registered = false;
  if (!registered) {
    Q_INIT_RESOURCE(licenses);
    registered = true;
  }
}

namespace kelvaro_pro::ui {

namespace {

// Registers the resources before opening, since a ":/" path in a static library can't be found
// until then. The bytes are read as UTF-8.
QString read_resource(const QString& path) {
  init_licenses_resource();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("Recurso ausente: " + path.toStdString());
  return QString::fromUtf8(file.readAll());
}

}  // namespace

const std::vector<ThirdPartyNotice>& third_party_notices() {
  // Built on the first call and kept, so references and pointers to its entries stay valid for
  // later callers.
  static const std::vector<ThirdPartyNotice> notices{
      {"whisper", "OpenAI Whisper", "MIT", {}, {}},
      {"ffmpeg",
       "FFmpeg",
       "LGPL-2.1+ / GPL-2+",
       {"LGPL-2.1.txt", "GPL-2.txt"},
       {"libavformat", "libavcodec", "libswresample", "libavutil"}},
      {"fftw", "FFTW", "GPL-2+", {"GPL-2.txt"}, {"libfftw3f"}},
      {"onednn", "oneDNN", "Apache-2.0", {"Apache-2.0.txt"}, {"libdnnl"}},
      {"qt", "Qt 6", "LGPL-3", {"LGPL-3.txt", "GPL-3.txt"}, {"libQt6Core", "libQt6Gui", "libQt6Widgets"}},
      {"sdl", "SDL2, SDL2_mixer", "zlib", {}, {"libSDL2-2.0", "libSDL2_mixer"}},
      {"curl", "libcurl", "curl", {}, {"libcurl"}},
      {"openssl", "OpenSSL", "Apache-2.0", {"Apache-2.0.txt"}, {"libcrypto"}},
      {"libzip", "libzip", "BSD-3-Clause", {}, {"libzip"}},
      {"pango-cairo",
       "Pango, Cairo, GLib",
       "LGPL-2.1+",
       {"LGPL-2.1.txt"},
       {"libpango-1.0", "libpangocairo-1.0", "libcairo", "libglib-2.0", "libgobject-2.0"}},
      {"spdlog", "spdlog", "MIT", {}, {"libspdlog"}},
      {"fmt", "fmt", "MIT", {}, {"libfmt"}},
      {"nlohmann-json", "JSON for Modern C++", "MIT", {}, {}},
      {"zlib", "zlib", "zlib", {}, {"libz"}},
      {"gcc-runtime",
       "GCC runtime (libstdc++, libgomp)",
       "GPL-3 + GCC exception",
       {"GCC-exception-3.1.txt", "GPL-3.txt"},
       {"libstdc++", "libgomp", "libgcc_s"}},
      {"glibc", "GNU C Library", "LGPL-2.1+", {"LGPL-2.1.txt"}, {"libc", "libm", "ld-linux", "libpthread", "libdl"}},
  };
  return notices;
}

// For "fftw" this reads fftw.txt, adds a rule of 72 "=" signs between blank lines, then GPL-2.txt.
// With no licence_texts the notice stands alone.
QString notice_text(const ThirdPartyNotice& notice) {
  QString text = read_resource(QStringLiteral(":/kelvaro_pro/licenses/%1.txt").arg(notice.id));
  for (const QString& licence : notice.licence_texts) {
    text += QStringLiteral("\n\n") + QString(72, QLatin1Char('=')) + QStringLiteral("\n\n");
    text += read_resource(QStringLiteral(":/kelvaro_pro/licenses/") + licence);
  }
  return text;
}

// The first match in table order wins. "libcurl.so.4" passes over "libc", which needs ".so" or "-"
// next, and matches "libcurl"; "ld-linux-x86-64.so.2" matches "ld-linux" by the dash. The pointer
// leads into the shared table, so the caller must not delete it.
const ThirdPartyNotice* notice_for_library(const QString& file_name) {
  for (const ThirdPartyNotice& notice : third_party_notices())
    for (const QString& library : notice.libraries)
      // "libc" is libc.so.6, not libcurl: the name goes on with ".so" or a version.
      if (file_name == library || file_name.startsWith(library + QLatin1String(".so")) ||
          file_name.startsWith(library + QLatin1Char('-')))
        return &notice;
  return nullptr;
}

}  // namespace kelvaro_pro::ui
