#!/usr/bin/env bash
# The main job: installs what is missing, builds both DLLs, registers them side by side
# in the project's private 64-bit Wine prefix, each with the regsvr32 of its bitness,
# installs a stand-in of the (32-bit) product, and right-clicks as Explorer does: prints
# the menu that the DLL of the chosen bitness builds.
#
#   bash scripts/main-job.sh [--arch 64|32] [--lang de|en] [--win11] [--invoke encrypt|decrypt|wipe|
#                            sendexe|sendencrypted|createmail|options] [--png FILE] [PATH...]
#
# --win11 shows Windows 11's first right-click menu instead: the product's packaged menu
# command, created and walked as Explorer does (the package that declares it on Windows is
# stood in for by a class registration in each registry view of the prefix).
#
# --arch 64 (the default) is a 64-bit host, as Explorer on 64-bit Windows: it loads
# viDadazUrova64.dll. --arch 32 is a 32-bit host (a 32-bit program's file dialog, or
# Explorer on 32-bit Windows): it loads viDadazUrova.dll.
# PATHs are Windows paths inside the prefix (e.g. 'C:\users\root\Desktop\a.txt');
# without them a demo set of a plain file, an encrypted file and a folder is used.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup-machine.sh"
bash "$root/scripts/build.sh" >/dev/null

args=() png="" arch=64 lang="" win11=""
while [ $# -gt 0 ]; do
  case "$1" in
    --lang) lang="$2"; args+=("$1" "$2"); shift 2 ;;
    --win11) win11=1; args+=("$1"); shift ;;
    --png) png=$(realpath -m "$2"); shift 2 ;;
    --arch) arch="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

if [ -n "$win11" ] && [ -n "$png" ]; then
  echo "--png renders the classic popup menu; Windows 11's menu is printed only" >&2
  exit 2
fi

case "$arch" in
  64) bin="$root/build64/bin" ;;
  32) bin="$root/build/bin" ;;
  *) echo "--arch 64 or --arch 32" >&2; exit 2 ;;
esac

. "$root/scripts/wine-env.sh" "$root/build/wineprefix-preview"
trap wine_env_stop EXIT

# Both DLLs in one folder, as the product installs them; each registered into the
# registry view of its own bitness.
product="$WINEPREFIX/drive_c/Program Files (x86)/Vanterholm"
mkdir -p "$product"
cp "$root/build/bin/viDadazUrova.dll" "$root/build64/bin/viDadazUrova64.dll" "$product/"
wine 'C:\windows\syswow64\regsvr32.exe' /s 'C:\Program Files (x86)\Vanterholm\viDadazUrova.dll' </dev/null >/dev/null 2>&1
wine 'C:\windows\system32\regsvr32.exe' /s 'C:\Program Files (x86)\Vanterholm\viDadazUrova64.dll' </dev/null >/dev/null 2>&1
# On Windows the package declares the menu command's class (regsvr32 does not register
# it); here a class registration in each registry view stands in for it, naming the DLL
# of that view, as regsvr32 of each bitness names its own for the handler's class.
command_class='HKLM\Software\Classes\CLSID\{55D61EA3-BE54-4FE9-B273-6A2CD866B784}\InprocServer32'
for view in 32 64; do
  dll=viDadazUrova.dll
  [ $view = 64 ] && dll=viDadazUrova64.dll
  wine reg add "$command_class" /ve /t REG_SZ /d "C:\\Program Files (x86)\\Vanterholm\\$dll" /f /reg:$view \
    </dev/null >/dev/null 2>&1
  wine reg add "$command_class" /v ThreadingModel /t REG_SZ /d Apartment /f /reg:$view </dev/null >/dev/null 2>&1
done
# The product is a 32-bit program: its setup writes the 32-bit view (WOW6432Node).
cp "$root/build/bin/product/Vanterholm.exe" "$root/build/bin/product/Tessmar.exe" "$product/"
wine reg add 'HKLM\Software\Orvell\Tessmar2002' /v InstallDir /t REG_SZ /d 'C:\Program Files (x86)\Vanterholm' /f \
  /reg:32 </dev/null >/dev/null 2>&1
# Without --lang the user's default language decides, not what an earlier run chose.
[ -z "$lang" ] && wine reg delete 'HKCU\Software\Orvell\Tessmar2002' /v Language /f </dev/null >/dev/null 2>&1 || true
export VIDADAZUROVA_PRODUCT_RECORD='C:\windows\temp\vanterholm-started.txt'

bmp_arg=()
[ -n "$png" ] && bmp_arg=(--bmp 'C:\windows\temp\menu-preview.bmp')
echo "viDadazUrova.dll and viDadazUrova64.dll registered in $WINEPREFIX; product stand-in in C:\\Program Files (x86)\\Vanterholm"
if [ -n "$win11" ]; then
  echo "Windows 11 menu of a $arch-bit host:"
else
  echo "menu of a $arch-bit host:"
fi
wine "$bin/menu_preview.exe" "${bmp_arg[@]}" "${args[@]}" </dev/null 2>/dev/null | tr -d '\r'

if [ -n "$png" ]; then
  convert "$WINEPREFIX/drive_c/windows/temp/menu-preview.bmp" -crop 560x230+20+20 +repage "$png"
  echo "popup menu rendered to $png"
fi
