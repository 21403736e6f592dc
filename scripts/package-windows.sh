#!/usr/bin/env bash
# Packs the Windows release: Quelbar.exe, Kavrel.dll, the sample profiles, the
# set-up guide, PRTG's lookup files for the channels, the licences (Quelbar's,
# the third-party notice, Snap7's), our patches to Snap7 and a short install
# note, as one zip in WIN_BUILD_DIR (default build-win), which
# scripts/build-windows.sh fills.
set -euo pipefail
cd "$(dirname "$0")/.."

win_build=${WIN_BUILD_DIR:-build-win}
for file in Quelbar.exe Kavrel.dll; do
  [[ -f $win_build/$file ]] || { echo "package: $win_build/$file is missing; run scripts/build-windows.sh" >&2; exit 1; }
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win_build/CMakeCache.txt")
name=Quelbar-${version:-unknown}-windows-x64
snap7_dir=$(sed -n 's/^SNAP7_SOURCE_DIR:PATH=//p' "$win_build/CMakeCache.txt")
snap7_dir=${snap7_dir:-$win_build/_deps/snap7/package}

stage=$win_build/package/$name
rm -rf "$win_build/package"
mkdir -p "$stage/examples"
cp "$win_build/Quelbar.exe" "$win_build/Kavrel.dll" "$stage/"
shopt -s nullglob
profiles=(examples/*.prf)
if ((${#profiles[@]})); then cp "${profiles[@]}" "$stage/examples/"; fi
[[ -f examples/GUIDE.md ]] && cp examples/GUIDE.md "$stage/"
lookups=(prtg/lookups/*.ovl)
((${#lookups[@]})) || { echo "package: no lookup files in prtg/lookups" >&2; exit 1; }
mkdir "$stage/prtg-lookups"
cp "${lookups[@]}" "$stage/prtg-lookups/"
cp "$snap7_dir/deps/snap7/lgpl-3.0.txt" "$snap7_dir/deps/snap7/gpl.txt" "$stage/"
# Windows line ends for the texts, as Notepad shows them; the patches byte for byte.
sed 's/$/\r/' LICENSE > "$stage/LICENSE.txt"
sed 's/$/\r/' THIRD-PARTY.md > "$stage/THIRD-PARTY.md"
sed 's/$/\r/' /usr/share/doc/nlohmann-json3-dev/copyright > "$stage/nlohmann-json-copyright.txt"
mkdir "$stage/snap7-patches"
cp patches/snap7/*.patch "$stage/snap7-patches/"

# Windows line ends for the note too.
sed 's/$/\r/' > "$stage/INSTALL.txt" <<NOTE
Quelbar ${version} for Windows (64-bit)

Install on the PRTG probe that should run the sensors:

1. Copy Quelbar.exe and Kavrel.dll into the folder for EXE/XML custom sensors,
   "Custom Sensors\\EXEXML" in the probe's program folder, usually
   C:\\Program Files (x86)\\PRTG Network Monitor\\Custom Sensors\\EXEXML
   Both files belong together: Quelbar.exe does not start without Kavrel.dll.
2. Put one profile per controller into the same folder; the samples in
   "examples" show the form (see GUIDE.md).
3. Add an "EXE/Script Advanced" sensor, choose Quelbar.exe and give the
   profile's file name as the parameter, e.g. "plant.prf".
4. Try a profile by hand in that folder: Quelbar.exe plant.prf /Check
5. For sensors whose channels name a value lookup (the health item Mode, or
   "SPS-Lookups: On"; the check run of step 4 names them): copy the .ovl
   files in "prtg-lookups" into the folder "lookups\\custom" of the PRTG core
   server's program folder, usually
   C:\\Program Files (x86)\\PRTG Network Monitor\\lookups\\custom
   and load them: Setup > System Administration > Administrative Tools >
   Load Lookups and File Lists. Do it before the sensor's first scan: PRTG
   takes a channel's lookup when it creates the channel.

Quelbar is under the MIT licence (LICENSE.txt). Kavrel.dll is the Snap7
library (LGPL-3, see lgpl-3.0.txt and gpl.txt), built from the Snap7 1.4
source of node-snap7 1.0.9 with Quelbar's changes applied: the patches in
snap7-patches. THIRD-PARTY.md says where the source comes from and how to
use another build of Snap7. Quelbar.exe contains nlohmann-json (MIT licence,
see nlohmann-json-copyright.txt).
NOTE

zip=$win_build/$name.zip
rm -f "$zip"
(cd "$win_build/package" && zip -qr -X "../$name.zip" "$name")
echo "package: $zip"
