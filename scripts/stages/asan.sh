#!/usr/bin/env bash
# Every test but the packaging ones and the estimator's on recordings (the
# asan-recordings stage) under AddressSanitizer and UBSan.
exec "$(dirname "$0")/../sanitizers.sh" asan "$@"
