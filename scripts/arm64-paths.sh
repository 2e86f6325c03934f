# Where the ARM64 build's tools live on this machine, shared by every checkout (sourced).
# Zig 0.11.0 from the npm registry, and the arm64 Debian root whose Wine runs the ARM64
# suite; both are made by scripts/setup-arm64.sh.
export VIDADAZUROVA_ARM64_HOME=${VIDADAZUROVA_ARM64_HOME:-/opt/vidadazurova-arm64}
export VIDADAZUROVA_ZIG_DIR=${VIDADAZUROVA_ZIG_DIR:-$VIDADAZUROVA_ARM64_HOME/zig-0.11.0}
export VIDADAZUROVA_ARM64_ROOT=${VIDADAZUROVA_ARM64_ROOT:-$VIDADAZUROVA_ARM64_HOME/debian-arm64}
