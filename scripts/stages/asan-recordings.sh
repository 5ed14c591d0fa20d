#!/usr/bin/env bash
# The pitch estimator's tests on recorded notes under AddressSanitizer and
# UBSan, both processors at once: they only compute.
exec "$(dirname "$0")/../sanitizers.sh" asan-recordings "$@"
