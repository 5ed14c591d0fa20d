#!/usr/bin/env bash
# Every test but the packaging ones and the pitch estimator's (one thread,
# nothing for it to find) under ThreadSanitizer.
exec "$(dirname "$0")/../sanitizers.sh" tsan "$@"
