#!/usr/bin/env bash
# The Windows programs and installers, built and tested under Wine.
exec "$(dirname "$0")/../test-windows.sh" "$@"
