# Sourced by the release tests: checks that report every failure and end the test with
# the count.
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
check() {  # description, command...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else fail "$what"; fi
}
finish() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
}
# The files below a folder, one relative path a line, sorted.
file_list() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }
