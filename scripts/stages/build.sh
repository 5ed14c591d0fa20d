# Sourced by the stages that test the plain build: sets it up and builds it
# in build/test (configured with the default prefix, so that the tests also
# show they leave an installed tone folder alone).
bash scripts/setup.sh
build=build/test
tones=$(bash scripts/build-tools.sh)
cmake -S . -B "$build" -DFRETLOOM_REFERENCE_TONES="$tones" >/dev/null
cmake --build "$build" -j"$(nproc)"
