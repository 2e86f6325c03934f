#!/usr/bin/env bash
# Compiles tests/warnings/PlantedWarnings.cpp with the product's warnings, as the build
# compiles the product's sources: clean, it must compile; with each planted fault, the
# compiler must stop with that fault's warning as an error.
#   expect-warnings.sh SOURCE COMPILER FLAGS...
set -uo pipefail
source=$1 compiler=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
if ! "$compiler" -std=c++17 -Wall -Wextra "$@" -c "$source" -o "$work/clean.o"; then
  echo "the clean file does not compile with the product's warnings"
  failed=1
fi
# Each fault with the names its warning has in GCC's and clang's messages.
for plant in FORMAT:format-security,format-nonliteral SHADOW:shadow \
    CONVERSION:conversion,shorten-64-to-32,implicit-int-conversion CAST_QUAL:cast-qual; do
  define=${plant%%:*} names=${plant#*:}
  if [ "$define" = FORMAT ] && "$compiler" --version 2>/dev/null | grep -q clang; then
    # MinGW's headers give printf GCC's own format archetype (gnu_printf), which clang
    # does not know: formats are checked by the two GCC builds.
    echo "PLANT_FORMAT: not checked by clang through MinGW's headers (the GCC builds check it)"
    continue
  fi
  output=$("$compiler" -std=c++17 -Wall -Wextra "$@" -DPLANT_$define -c "$source" -o "$work/planted.o" 2>&1)
  code=$?
  # GCC: [-Werror=shadow]; clang: [-Werror,-Wshadow]
  if [ $code = 0 ]; then
    echo "PLANT_$define: compiled, but -W${names%%,*} must fail the build"
    failed=1
  elif ! printf '%s\n' "$output" | grep -E -q -- "(-Werror=|-Werror,-W)(${names//,/|})\]"; then
    printf '%s\n' "$output"
    echo "PLANT_$define: failed, but not by -W${names%%,*} as an error"
    failed=1
  else
    echo "PLANT_$define: stopped by $(printf '%s\n' "$output" | grep -E -o -- "(-Werror=|-Werror,-W)(${names//,/|})\]" | head -n1)"
  fi
done
exit $failed
