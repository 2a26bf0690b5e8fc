#!/usr/bin/env bash
# Formats every C++ file of the project (src, cli, app, tests, bench, fuzz) with clang-format and
# the repository's .clang-format.
#   scripts/format.sh           rewrites the files that need it
#   scripts/format.sh --check   changes nothing; lists the files that would change and exits 1
#                               when there is any
# clang-format is not needed to build or test: it is installed here, on first use.
set -euo pipefail

check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=apt-install-missing.sh
source "$root/scripts/apt-install-missing.sh"
apt_install_missing format clang-format

cd "$root"
mapfile -d '' files < <(find src cli app tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

if [ "$check" -eq 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 clang-format -i --style=file
  echo "format: ${#files[@]} files formatted"
  exit 0
fi

differ=0
for f in "${files[@]}"; do
  if ! clang-format --style=file "$f" | cmp -s - "$f"; then
    echo "$f"
    differ=$((differ + 1))
  fi
done
if [ "$differ" -gt 0 ]; then
  echo "format: $differ of ${#files[@]} files would change (run make format)" >&2
  exit 1
fi
echo "format: ${#files[@]} files already formatted"
