#!/usr/bin/env bash
# Prints the version of the last kit released before the checkout's commit: the highest
# v<version> tag (four numbers) among the tags reachable from HEAD, leaving out those on
# HEAD itself (a rebuild of a released commit is that release). Prints nothing when there
# is none, or no git checkout.
#   last-release.sh [SOURCE_DIR]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
git -C "$root" rev-parse --verify -q HEAD >/dev/null 2>&1 || exit 0
head=$(git -C "$root" rev-parse HEAD)
git -C "$root" tag --merged HEAD --list 'v*' | while read -r tag; do
  [[ "$tag" =~ ^v[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || continue
  [ "$(git -C "$root" rev-list -n1 "$tag")" != "$head" ] || continue
  echo "${tag#v}"
done | sort -t. -k1,1n -k2,2n -k3,3n -k4,4n | tail -n1
