#!/usr/bin/env bash
# check_package.sh BUILD_DIR OUT_DIR VERSION
# Builds the .deb with the build's CPack configuration into OUT_DIR and checks it: the two
# programs, the desktop entry (valid), the icons and notices are in it; its Depends field names
# the linked libraries and the run-time packages; and the extracted vocalune runs with nothing
# but the extracted tree (no source folder, no build folder).
set -euo pipefail

build_dir="$1"
out_dir="$2"
version="$3"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

rm -rf "$out_dir"
mkdir -p "$out_dir"
cpack --config "$build_dir/CPackConfig.cmake" -B "$out_dir" >"$out_dir/cpack.log" 2>&1 || {
  cat "$out_dir/cpack.log" >&2
  echo "FAIL: cpack could not build the package" >&2
  exit 1
}
shopt -s nullglob
debs=("$out_dir"/vocalune-pro_"$version"_*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  echo "FAIL: expected one vocalune-pro_${version}_<arch>.deb in $out_dir, found ${#debs[@]}" >&2
  exit 1
fi
deb="${debs[0]}"
echo "package: $(basename "$deb") ($(du -h "$deb" | cut -f1))"

# Contents.
contents="$(dpkg-deb -c "$deb" | awk '{print $NF}')"
for path in \
  ./usr/bin/vocalune-pro \
  ./usr/bin/vocalune \
  ./usr/share/applications/vocalune-pro.desktop \
  ./usr/share/icons/hicolor/scalable/apps/vocalune-pro.svg \
  ./usr/share/icons/hicolor/48x48/apps/vocalune-pro.png \
  ./usr/share/icons/hicolor/256x256/apps/vocalune-pro.png \
  ./usr/share/pixmaps/vocalune-pro.png \
  ./usr/share/doc/vocalune-pro/copyright \
  ./usr/share/doc/vocalune-pro/NOTICE.whisper \
  ./usr/share/doc/vocalune-pro/licenses/ffmpeg.txt \
  ./usr/share/doc/vocalune-pro/licenses/GPL-2.txt; do
  grep -qxF "$path" <<<"$contents" || fail "$path is not in the package"
done
# Nothing of the build or source tree, no test or development program.
if grep -E 'screenshots|test_|/include/|\.a$' <<<"$contents"; then fail "the package holds files it should not"; fi
dpkg-deb -c "$deb" | awk '$NF == "./usr/bin/vocalune-pro" || $NF == "./usr/bin/vocalune" {print $1}' |
  grep -qv '^-rwxr-xr-x$' && fail "a program in /usr/bin is not mode 0755"

# Control fields.
[ "$(dpkg-deb -f "$deb" Package)" = "vocalune-pro" ] || fail "Package is not vocalune-pro"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
# Libraries found by dpkg-shlibdeps (names as patterns: their sonames change between Debian
# releases), then the run-time packages it cannot see.
for dep in libc6 'libstdc\+\+6' libqt6widgets6 libqt6gui6 libqt6core6 'libavformat[0-9]+' 'libavcodec[0-9]+' \
  'libswresample[0-9]+' libfftw3-single3 'libdnnl[0-9]+' 'libcurl[0-9]+' 'libzip[0-9]+' libpangocairo-1.0-0 \
  libcairo2 libsdl2-mixer-2.0-0 'libspdlog[0-9.]+(-fmt[0-9]+)?' libgomp1 \
  ffmpeg qt6-qpa-plugins qt6-translations-l10n xdg-utils ca-certificates fonts-dejavu-core \
  fonts-noto-core fonts-noto-color-emoji; do
  grep -qE "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends does not name $dep"
done

# Extracted tree: the desktop entry is valid, both programs find every library, and the
# command-line tool runs from there alone.
root="$out_dir/root"
dpkg-deb -x "$deb" "$root"
desktop="$root/usr/share/applications/vocalune-pro.desktop"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
else
  echo "desktop-file-validate is missing: the desktop entry is only checked by its fields"
fi
grep -qx 'Exec=vocalune-pro' "$desktop" || fail "the desktop entry does not start vocalune-pro"
grep -qx 'Icon=vocalune-pro' "$desktop" || fail "the desktop entry does not name the icon"
grep -qx 'Categories=AudioVideo;Audio;Utility;' "$desktop" || fail "the desktop entry's categories differ"
for lang in pt en es fr de it; do
  grep -q "^Name\[$lang\]=" "$desktop" || fail "the desktop entry has no Name[$lang]"
  grep -q "^Comment\[$lang\]=" "$desktop" || fail "the desktop entry has no Comment[$lang]"
done
for program in vocalune-pro vocalune; do
  if ldd "$root/usr/bin/$program" | grep 'not found'; then fail "$program misses a library"; fi
  if readelf -d "$root/usr/bin/$program" | grep -E 'RPATH|RUNPATH'; then fail "$program keeps a build path"; fi
done
if help="$(cd "$out_dir" && env -i PATH=/usr/bin:/bin HOME="$out_dir/home" "$root/usr/bin/vocalune" --help 2>&1)"; then
  grep -q '^usage: vocalune <command>' <<<"$help" || fail "vocalune --help printed: $help"
else
  fail "the extracted vocalune --help failed: $help"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package checks passed"
