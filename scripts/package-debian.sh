#!/usr/bin/env bash
# Builds the Debian package quelbar_<version>_<arch>.deb in BUILD_DIR (default
# build) from the program built there:
#   /usr/bin/quelbar                          the program
#   /usr/lib/nagios/plugins/check_quelbar     a link to it: under this name it
#                                             answers as a monitoring plugin
#   /usr/share/doc/quelbar/                   the guide, the sample profiles and
#                                             the licences (Quelbar's, Snap7's, c-ares's,
#                                             mbedTLS's, nlohmann-json's, the C and
#                                             C++ runtimes')
#   /usr/share/quelbar/prtg-lookups/          PRTG's lookup files, for a PRTG core
#                                             server
#   /usr/share/man/man1/quelbar.1.gz          the manual page (check_quelbar.1.gz a link)
#   /usr/share/icinga2/include/plugins-contrib.d/quelbar.conf
#                                             Icinga 2's CheckCommand "quelbar"
#   /etc/nagios-plugins/config/quelbar.cfg    Nagios's commands check_quelbar and
#                                             check_quelbar_profile (a conffile)
#   /var/lib/quelbar/                         root's, mode 1733: the state folder of
#                                             users without a home of their own (the
#                                             monitors' accounts), one sub-folder per
#                                             uid that its user makes; purging the
#                                             package removes it (DEBIAN/postrm)
# The Depends: line comes from dpkg-shlibdeps (empty for the statically linked
# program); a static program names what it has built in with Built-Using:.
# LICENSE and THIRD-PARTY.md are taken when they exist; in CI a missing one
# fails the package.
set -euo pipefail
cd "$(dirname "$0")/.."
umask 022

build=${BUILD_DIR:-build}
fail() { echo "package-debian: $*" >&2; exit 1; }
[[ -f $build/CMakeCache.txt ]] || fail "no build in $build; run scripts/test.sh or cmake first"
cmake --build "$build" --target Quelbar >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || fail "no project version in $build/CMakeCache.txt"
arch=$(dpkg --print-architecture)
snap7_dir=$(sed -n 's/^SNAP7_SOURCE_DIR:PATH=//p' "$build/CMakeCache.txt")
snap7_dir=${snap7_dir:-$build/_deps/snap7/package}

name=quelbar_${version}_${arch}
stage=$(realpath -m "$build/debian/$name")
rm -rf "$build/debian"
mkdir -p "$stage/DEBIAN"

install -D -m 0755 -s "$build/Quelbar" "$stage/usr/bin/quelbar"
mkdir -p "$stage/usr/lib/nagios/plugins"
ln -s ../../../bin/quelbar "$stage/usr/lib/nagios/plugins/check_quelbar"

# The manual page names the version it describes.
man1=$stage/usr/share/man/man1
install -d "$man1"
sed "1s/^\.TH QUELBAR 1 \"\" \"Quelbar\"/.TH QUELBAR 1 \"\" \"Quelbar $version\"/" packaging/man/quelbar.1 |
  gzip -9n >"$man1/quelbar.1.gz"
chmod 0644 "$man1/quelbar.1.gz"
zcat "$man1/quelbar.1.gz" | head -n 1 | grep -qF "Quelbar $version" || fail "the manual page's title line is not the one expected"
ln -s quelbar.1.gz "$man1/check_quelbar.1.gz"

# What the monitors read of their own accord: Icinga 2 with `include
# <plugins-contrib>`, Debian's Nagios from /etc/nagios-plugins/config.
install -D -m 0644 packaging/icinga2/quelbar.conf "$stage/usr/share/icinga2/include/plugins-contrib.d/quelbar.conf"
install -D -m 0644 packaging/nagios/quelbar.cfg "$stage/etc/nagios-plugins/config/quelbar.cfg"
echo /etc/nagios-plugins/config/quelbar.cfg >"$stage/DEBIAN/conffiles"

# Every user may make its own sub-folder, none may list, rename or remove another's.
install -d -m 1733 "$stage/var/lib/quelbar"
cat >"$stage/DEBIAN/postrm" <<'SCRIPT'
#!/bin/sh
# The kept sessions and identifications go with the package when it is purged.
set -e
if [ "$1" = purge ]; then
  rm -rf /var/lib/quelbar
fi
SCRIPT
chmod 0755 "$stage/DEBIAN/postrm"

doc=$stage/usr/share/doc/quelbar
install -D -m 0644 examples/GUIDE.md "$doc/GUIDE.md"
install -d "$doc/examples"
install -m 0644 examples/*.prf "$doc/examples/"
install -d "$stage/usr/share/quelbar/prtg-lookups"
install -m 0644 prtg/lookups/*.ovl "$stage/usr/share/quelbar/prtg-lookups/"
for file in LICENSE THIRD-PARTY.md; do
  if [[ -f $file ]]; then
    install -m 0644 "$file" "$doc/$file"
  elif [[ ${QUELBAR_CI:-0} == 1 ]]; then
    fail "$file is missing: the package must carry it"
  else
    echo "package-debian: warning: $file is missing; the package leaves it out" >&2
  fi
done
for file in lgpl-3.0.txt gpl.txt; do
  [[ -f $snap7_dir/deps/snap7/$file ]] || fail "Snap7's $file is not in $snap7_dir/deps/snap7"
  install -D -m 0644 "$snap7_dir/deps/snap7/$file" "$doc/snap7/$file"
done
cares_copyright=/usr/share/doc/libc-ares-dev/copyright
[[ -f $cares_copyright ]] || fail "c-ares's licence ($cares_copyright) is missing; scripts/deps.sh installs it"
install -D -m 0644 "$cares_copyright" "$doc/c-ares/copyright"
json_copyright=/usr/share/doc/nlohmann-json3-dev/copyright
[[ -f $json_copyright ]] || fail "nlohmann-json's licence ($json_copyright) is missing; scripts/deps.sh installs it"
install -D -m 0644 "$json_copyright" "$doc/nlohmann-json/copyright"
mbedtls_copyright=/usr/share/doc/libmbedtls-dev/copyright
[[ -f $mbedtls_copyright ]] || fail "mbedTLS's licence ($mbedtls_copyright) is missing; scripts/deps.sh installs it"
install -D -m 0644 "$mbedtls_copyright" "$doc/mbedtls/copyright"
# The C++ runtime (libstdc++, libgcc) is always linked in, the C library when
# the program is fully static. Their packages are found by their files, so
# that no compiler version is named here.
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
runtime_packages=$(dpkg -S "$("${cxx:-g++}" -print-file-name=libstdc++.a)" "$("${cxx:-g++}" -print-file-name=libgcc_eh.a)" |
  cut -d: -f1 | sort -u)
[[ -n $runtime_packages ]] || fail "the C++ runtime's static libraries belong to no installed package"
runtime_copyright=/usr/share/doc/$(head -n 1 <<<"$runtime_packages")/copyright
[[ -f $runtime_copyright ]] || fail "the C++ runtime's licence ($runtime_copyright) is missing"
install -D -m 0644 "$runtime_copyright" "$doc/gcc-runtime/copyright"
static_program=0
readelf -d "$stage/usr/bin/quelbar" | grep -q '(NEEDED)' || static_program=1
if [[ $static_program == 1 ]]; then
  install -D -m 0644 /usr/share/doc/libc6-dev/copyright "$doc/glibc/copyright"
fi
{
  cat <<'TEXT'
Quelbar is under the MIT licence: see LICENSE, and THIRD-PARTY.md for the parts of others.

The program has built in:
 - Snap7 (its client), LGPL-3.0: snap7/lgpl-3.0.txt, snap7/gpl.txt
 - c-ares, MIT licence: c-ares/copyright
 - mbedTLS 2.28 (TLS of the Web API road), Apache-2.0: mbedtls/copyright
 - nlohmann-json (JSON for Modern C++), MIT licence: nlohmann-json/copyright
 - the GCC runtime (libstdc++, libgcc), GPL-3.0 with the GCC Runtime Library
   Exception: gcc-runtime/copyright
TEXT
  if [[ $static_program == 1 ]]; then
    echo " - the GNU C Library, LGPL-2.1-or-later: glibc/copyright"
  fi
} > "$doc/copyright"

# What the program needs of the system: dpkg-shlibdeps asks the shared
# libraries it is linked with (none when it is static). It wants a source
# package around it; a minimal one will do.
shlibdeps=$(mktemp -d)
trap 'rm -rf "$shlibdeps"' EXIT
mkdir -p "$shlibdeps/debian"
printf 'Source: quelbar\n\nPackage: quelbar\nArchitecture: any\n' > "$shlibdeps/debian/control"
depends=$(cd "$shlibdeps" && dpkg-shlibdeps -O --warnings=0 "$stage/usr/bin/quelbar" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
built_using=""
if ! readelf -d "$stage/usr/bin/quelbar" | grep -q '(NEEDED)'; then
  # Linked statically: the C and C++ runtimes, c-ares and mbedTLS are inside
  # it (and nlohmann-json, a library of headers only, whatever the linking).
  # One entry per source package: libstdc++ and libgcc come from the same.
  # shellcheck disable=SC2086 # the runtime's packages, one word each
  built_using=$(dpkg-query -W -f='${source:Package} (= ${source:Version})\n' libc6-dev $runtime_packages libc-ares-dev \
    libmbedtls-dev nlohmann-json3-dev | sort -u | paste -sd, - | sed 's/,/, /g')
fi

{
  echo "Package: quelbar"
  echo "Version: $version"
  echo "Architecture: $arch"
  echo "Maintainer: Quelbar maintainers <maintainers@quelbar.invalid>"
  echo "Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)"
  [[ -n $depends ]] && echo "Depends: $depends"
  [[ -n $built_using ]] && echo "Built-Using: $built_using"
  echo "Section: net"
  echo "Priority: optional"
  echo "Description: probe and monitoring plugin for Siemens S7 controllers"
  echo " Quelbar connects to an S7 CPU or a LOGO! logic module, times a few"
  echo " requests and prints them for a network monitor: as a PRTG EXE/XML"
  echo " document, as script-monitor lines, or, started as check_quelbar, as a"
  echo " monitoring plugin for Nagios, Icinga, Naemon and Telegraf's nagios input."
  echo " Icinga 2's CheckCommand \"quelbar\" and Nagios's command check_quelbar"
  echo " come with it."
} > "$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"

deb=$build/$name.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "package-debian: $deb"
