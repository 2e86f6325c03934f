#!/usr/bin/env bash
# The main job: installs what is missing, builds viDadazUrova.dll, registers it in the
# project's private Wine prefix with regsvr32, installs a stand-in of the product, and
# right-clicks as Explorer does: prints the menu the DLL builds.
#
#   bash scripts/main-job.sh [--lang de|en] [--invoke encrypt|decrypt|wipe|sendexe|
#                            sendencrypted|createmail|options] [--png FILE] [PATH...]
#
# PATHs are Windows paths inside the prefix (e.g. 'C:\users\root\Desktop\a.txt');
# without them a demo set of a plain file, an encrypted file and a folder is used.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup-machine.sh"
bash "$root/scripts/build.sh" >/dev/null

args=() png=""
while [ $# -gt 0 ]; do
  case "$1" in
    --png) png=$(realpath -m "$2"); shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

. "$root/scripts/wine-env.sh" "$root/build/wineprefix-preview"
trap wine_env_stop EXIT
bin="$root/build/bin"

wine regsvr32 /s "$(winepath -w "$bin/viDadazUrova.dll")" </dev/null >/dev/null 2>&1
product="$WINEPREFIX/drive_c/Program Files/Vanterholm"
mkdir -p "$product"
cp "$bin/product/Vanterholm.exe" "$bin/product/Tessmar.exe" "$product/"
wine reg add 'HKLM\Software\Orvell\Tessmar2002' /v InstallDir /t REG_SZ /d 'C:\Program Files\Vanterholm' /f \
  </dev/null >/dev/null 2>&1
export VIDADAZUROVA_PRODUCT_RECORD='C:\windows\temp\vanterholm-started.txt'

bmp_arg=()
[ -n "$png" ] && bmp_arg=(--bmp 'C:\windows\temp\menu-preview.bmp')
echo "viDadazUrova.dll registered in $WINEPREFIX; product stand-in in C:\\Program Files\\Vanterholm"
wine "$bin/menu_preview.exe" "${bmp_arg[@]}" "${args[@]}" </dev/null 2>/dev/null | tr -d '\r'

if [ -n "$png" ]; then
  convert "$WINEPREFIX/drive_c/windows/temp/menu-preview.bmp" -crop 520x230+20+20 +repage "$png"
  echo "popup menu rendered to $png"
fi
