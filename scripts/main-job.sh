#!/usr/bin/env bash
# The main job: installs what is missing, builds the DLLs, registers them side by side
# in the project's private 64-bit Wine prefix, each with the regsvr32 of its bitness,
# installs a stand-in of the (32-bit) product, and right-clicks as Explorer does: prints
# the menu that the DLL of the chosen bitness builds.
#
#   bash scripts/main-job.sh [--arch 64|32|arm64] [--lang de|en] [--win11] [--invoke encrypt|decrypt|wipe|
#                            sendexe|sendencrypted|createmail|options] [--png FILE] [PATH...]
#
# --win11 shows Windows 11's first right-click menu instead: the product's packaged menu
# command, created and walked as Explorer does (the package that declares it on Windows is
# stood in for by a class registration in each registry view of the prefix).
#
# --arch 64 (the default) is a 64-bit host, as Explorer on 64-bit Windows: it loads
# viDadazUrova64.dll. --arch 32 is a 32-bit host (a 32-bit program's file dialog, or
# Explorer on 32-bit Windows): it loads viDadazUrova.dll. --arch arm64 is Explorer on
# Windows on ARM: the ARM64 preview loads viDadazUrovaARM64.dll under the arm64 Wine
# (emulated, so each step takes seconds), in a prefix of its own; ARM64 and x64 programs
# share the 64-bit registry view there, so the ARM64 DLL is the one registered in it.
# PATHs are Windows paths inside the prefix (e.g. 'C:\users\root\Desktop\a.txt');
# without them a demo set of a plain file, an encrypted file and a folder is used.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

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

bash "$root/scripts/setup-machine.sh"
if [ "$arch" = arm64 ]; then
  bash "$root/scripts/setup-arm64.sh"
  bash "$root/scripts/build.sh" arm64 >/dev/null
fi
bash "$root/scripts/build.sh" 32 >/dev/null
bash "$root/scripts/build.sh" 64 >/dev/null

if [ -n "$win11" ] && [ -n "$png" ]; then
  echo "--png renders the classic popup menu; Windows 11's menu is printed only" >&2
  exit 2
fi

case "$arch" in
  64) bin="$root/build64/bin" bin64="$root/build64/bin" dll64=viDadazUrova64.dll ;;
  32) bin="$root/build/bin" bin64="$root/build64/bin" dll64=viDadazUrova64.dll ;;
  arm64) bin="$root/build-arm64/bin" bin64="$root/build-arm64/bin" dll64=viDadazUrovaARM64.dll ;;
  *) echo "--arch 64, 32 or arm64" >&2; exit 2 ;;
esac

if [ "$arch" = arm64 ]; then
  . "$root/scripts/wine-env-arm64.sh" "$root/build-arm64/wineprefix-preview"
  trap wine_env_arm64_stop EXIT
  wine() { "$root/scripts/wine-exec-arm64" "$@"; }
else
  . "$root/scripts/wine-env.sh" "$root/build/wineprefix-preview"
  trap wine_env_stop EXIT
fi

# The DLLs in one folder, as the product installs them; each registered into the
# registry view of its own bitness. Windows on ARM runs no 32-bit x86 code here, so its
# preview has the ARM64 DLL alone in the 64-bit view.
product="$WINEPREFIX/drive_c/Program Files (x86)/Vanterholm"
mkdir -p "$product"
cp "$bin64/$dll64" "$product/"
wine 'C:\windows\system32\regsvr32.exe' /s "C:\\Program Files (x86)\\Vanterholm\\$dll64" </dev/null >/dev/null 2>&1
if [ "$arch" != arm64 ]; then
  cp "$root/build/bin/viDadazUrova.dll" "$product/"
  wine 'C:\windows\syswow64\regsvr32.exe' /s 'C:\Program Files (x86)\Vanterholm\viDadazUrova.dll' </dev/null >/dev/null 2>&1
fi
# On Windows the package declares the menu command's class (regsvr32 does not register
# it); here a class registration in each registry view stands in for it, naming the DLL
# of that view, as regsvr32 of each bitness names its own for the handler's class.
# The class as the build defines it (the generated header of the 64-bit DLL's build).
command_clsid=$(sed -n 's/^#define VIDADAZUROVA_EXPLORER_COMMAND_CLSID_TEXT "\(.*\)"$/\1/p' "$bin64/../generated/ModuleIdentifiers.h")
[ -n "$command_clsid" ] || { echo "no class of the menu command in $bin64/../generated/ModuleIdentifiers.h" >&2; exit 1; }
command_class="HKLM\\Software\\Classes\\CLSID\\$command_clsid\\InprocServer32"
views="32 64"
[ "$arch" = arm64 ] && views=64
for view in $views; do
  dll=viDadazUrova.dll
  [ $view = 64 ] && dll=$dll64
  wine reg add "$command_class" /ve /t REG_SZ /d "C:\\Program Files (x86)\\Vanterholm\\$dll" /f /reg:$view \
    </dev/null >/dev/null 2>&1
  wine reg add "$command_class" /v ThreadingModel /t REG_SZ /d Apartment /f /reg:$view </dev/null >/dev/null 2>&1
done
# The product is a 32-bit program: its setup writes the 32-bit view (WOW6432Node).
standin="$root/build/bin/product"
[ "$arch" = arm64 ] && standin="$bin/product"
cp "$standin/Vanterholm.exe" "$standin/Tessmar.exe" "$product/"
wine reg add 'HKLM\Software\Orvell\Tessmar2002' /v InstallDir /t REG_SZ /d 'C:\Program Files (x86)\Vanterholm' /f \
  /reg:32 </dev/null >/dev/null 2>&1
# Without --lang the user's default language decides, not what an earlier run chose.
[ -z "$lang" ] && wine reg delete 'HKCU\Software\Orvell\Tessmar2002' /v Language /f </dev/null >/dev/null 2>&1 || true
export VIDADAZUROVA_PRODUCT_RECORD='C:\windows\temp\vanterholm-started.txt'

bmp_arg=()
[ -n "$png" ] && bmp_arg=(--bmp 'C:\windows\temp\menu-preview.bmp')
if [ "$arch" = arm64 ]; then
  echo "viDadazUrovaARM64.dll registered in $WINEPREFIX (arm64 Wine); product stand-in in C:\\Program Files (x86)\\Vanterholm"
  host="an ARM64 host"
else
  echo "viDadazUrova.dll and viDadazUrova64.dll registered in $WINEPREFIX; product stand-in in C:\\Program Files (x86)\\Vanterholm"
  host="a $arch-bit host"
fi
if [ -n "$win11" ]; then
  echo "Windows 11 menu of $host:"
else
  echo "menu of $host:"
fi
wine "$bin/menu_preview.exe" "${bmp_arg[@]}" "${args[@]}" </dev/null 2>/dev/null | tr -d '\r'

if [ -n "$png" ]; then
  convert "$WINEPREFIX/drive_c/windows/temp/menu-preview.bmp" -crop 560x230+20+20 +repage "$png"
  echo "popup menu rendered to $png"
fi
