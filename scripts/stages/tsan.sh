#!/usr/bin/env bash
# Every test but the packaging ones under ThreadSanitizer.
exec "$(dirname "$0")/../sanitizers.sh" tsan "$@"
