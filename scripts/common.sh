# Shared settings of the build scripts; sourced, not run.
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# JOBS=<n> overrides the job count of builds and test runs.
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"

# ccache keyed on paths relative to the checkout, so a clone in another
# folder still hits the cache.
export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/zorvik-ccache}"

# configure_build <build dir> <extra cmake args...>
configure_build() {
  local dir="$1"; shift
  cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
}
