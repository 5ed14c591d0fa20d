# Sourced by the stages that test the plain build: sets it up and builds it
# in build/test (configured with the default prefix, so that the tests also
# show they leave an installed tone folder alone), with the tones of
# build/tools and the benchmarks, which are built here so that they cannot
# rot, though only bench/run.sh runs them.
# With FRETLOOM_BUILD_ONLY set, the stage ends once it is built: scripts/test.sh
# builds every tree first, one at a time, while the stages already built test.
bash scripts/setup.sh libbenchmark-dev libxdamage-dev libxtst-dev
build=build/test
tones=$(bash scripts/build-tools.sh)
# Each folder's sources compiled as one: the shared headers (Qt's,
# GoogleTest's) are parsed once per folder instead of once per file, which
# took a sixth off the tree's processor time (5.6 to 4.7 minutes).
cmake -S . -B "$build" -DFRETLOOM_REFERENCE_TONES="$tones" -DFRETLOOM_BUILD_BENCH=ON -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
[ -z "${FRETLOOM_BUILD_ONLY:-}" ] || exit 0
