# Sourced by the stages that test the plain build: sets it up and builds it
# in build/test (configured with the default prefix, so that the tests also
# show they leave an installed tone folder alone).
bash scripts/setup.sh
build=build/test
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)"
