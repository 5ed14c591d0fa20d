# Sourced by the stages that test a plain build: sets it up and builds it in
# TREE, configured with the default prefix (so that the tests also show they
# leave an installed tone folder alone), the tones of build/tools and the
# CMAKE-ARGS given.
#   source scripts/stages/build.sh TREE [CMAKE-ARGS...]
# With FRETLOOM_BUILD_ONLY set, the stage ends once it is built: scripts/test.sh
# builds every tree first, one at a time, while the stages already built test.
bash scripts/setup.sh libbenchmark-dev libxdamage-dev libxtst-dev
build=$1
shift
tones=$(bash scripts/build-tools.sh)
cmake -S . -B "$build" -DFRETLOOM_REFERENCE_TONES="$tones" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
[ -z "${FRETLOOM_BUILD_ONLY:-}" ] || exit 0
