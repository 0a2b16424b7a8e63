#!/usr/bin/env bash
# Renders every manual page given and fails on any warning of groff or man (skip: status 77
# when neither is installed).
set -u
command -v groff >/dev/null || exit 77
status=0
for page in "$@"; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  if command -v man >/dev/null; then
    warnings+=$(MANWIDTH=80 man -l --warnings "$page" 2>&1 >/dev/null)
  fi
  if [ -n "$warnings" ]; then
    echo "$page:"; echo "$warnings"; status=1
  fi
done
exit $status
