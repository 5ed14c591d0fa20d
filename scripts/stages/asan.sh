#!/usr/bin/env bash
# Every test but the packaging ones under AddressSanitizer and UBSan.
exec "$(dirname "$0")/../sanitizers.sh" asan "$@"
