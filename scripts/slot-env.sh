# Sourced by scripts/wine-exec and scripts/wine-exec-arm64: when CTest has given the entry
# a slot (its "prefixes" resource), the entry runs in that slot's prefix and display.
if [ -n "${CTEST_RESOURCE_GROUP_0_PREFIXES:-}" ] && [ -n "${VIDADAZUROVA_SLOTS:-}" ]; then
  _slot_id=${CTEST_RESOURCE_GROUP_0_PREFIXES#id:}
  _slot_id=${_slot_id%%,*}
  if [ ! -f "$VIDADAZUROVA_SLOTS/$_slot_id/env" ]; then
    echo "slot $_slot_id of $VIDADAZUROVA_SLOTS is not running" >&2
    exit 125
  fi
  . "$VIDADAZUROVA_SLOTS/$_slot_id/env"
  unset _slot_id
fi
