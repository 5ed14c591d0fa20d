#!/usr/bin/env bash
# The browser program, built as a static site and tested in Chromium,
# Firefox and WebKit.
exec "$(dirname "$0")/../test-web.sh" "$@"
