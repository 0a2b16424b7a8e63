#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a sysop gets: the programs, a
# manual page for each that man finds and renders, and the example configuration.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for program in tidemesh quaymark beckon tidepkt tidewwiv; do
  test -x "$prefix/bin/$program" || { echo "missing bin/$program"; exit 1; }
  test -f "$prefix/share/man/man1/$program.1" || { echo "missing man page $program.1"; exit 1; }
  "$prefix/bin/$program" --version | grep -q "^$program (Tidewell) " || { echo "$program --version"; exit 1; }
  if command -v man >/dev/null; then
    MANWIDTH=80 MANPATH="$prefix/share/man" man "$program" 2>&1 | grep -q "^NAME" \
      || { echo "man $program does not find its page"; exit 1; }
  fi
done
for file in README.md examples/sample/TIDEMESH.CFG examples/sample/AREAFIX.CFG; do
  test -f "$prefix/share/doc/tidewell/$file" || { echo "missing share/doc/tidewell/$file"; exit 1; }
done
echo "installed into $prefix: programs, manual pages, examples"
