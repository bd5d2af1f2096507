#!/usr/bin/env bash
# Builds the Debian package from a build folder (cpack -G DEB) and checks it without installing
# anything into the system: its control data and file list (dpkg-deb), lintian where it is
# installed, Debian's hardening flags of the executables (hardening-check, where devscripts is
# installed), the systemd unit (systemd-analyze verify and its exposure, in a scratch root), and the
# maintainer scripts run by dpkg itself against a scratch root and database (dpkg --root): install,
# upgrades over an older and a newer build in /opt/tessovarin, removal and purge, keeping the INI
# and key and forgetting the unit's enabled state.
#
#   scripts/check-package.sh BUILD_DIR
#
# Run by ctest as Pacote.Debian. Exits non-zero at the first failed check.
set -euo pipefail

build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work="$build/pacote-teste"
rm -rf "$work"
mkdir -p "$work"

falha() {
  echo "FALHOU: $*" >&2
  exit 1
}
confere() {  # confere DESCRIPTION COMMAND...
  local what=$1
  shift
  "$@" || falha "$what"
  echo "ok: $what"
}

# ---- the package
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; falha "cpack -G DEB"; }
debs=("$work"/out/tessovarin_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then falha "one tessovarin_*.deb in $work/out"; fi
deb=${debs[0]}
echo "pacote: $deb"

build_number=$("$build/bin/tessovarin" --version | sed -n 's/^Tessovarin V\. 1\.0\.0\.\([0-9][0-9]*\)$/\1/p')
[ -n "$build_number" ] || falha "tessovarin --version gives Tessovarin V. 1.0.0.<build>"
# The default build number is the count of commits of the history the build came from.
if grep -q '^TESSOVARIN_BUILD_NUMBER:STRING=$' "$build/CMakeCache.txt" &&
  commits=$(git -C "$source_dir" rev-list --count HEAD 2>/dev/null); then
  confere "build number $build_number is the count of commits ($commits)" [ "$build_number" = "$commits" ]
fi

# ---- control data and contents
dpkg-deb --info "$deb" >"$work/info.txt"
campo() { dpkg-deb --field "$deb" "$1"; }
confere "Package: tessovarin" [ "$(campo Package)" = tessovarin ]
confere "Version: 1.0.0.$build_number" [ "$(campo Version)" = "1.0.0.$build_number" ]
confere "Architecture: $(dpkg --print-architecture)" [ "$(campo Architecture)" = "$(dpkg --print-architecture)" ]
depends=$(campo Depends)
for lib in adduser ca-certificates libsystemd0 libqt6widgets6 libmariadb3 libc6; do
  confere "Depends names $lib" grep -q "\b$lib\b" <<<"$depends"
done
for script in postinst prerm postrm; do
  confere "maintainer script $script" grep -q "^ .* $script\b" "$work/info.txt"
done

dpkg-deb --contents "$deb" >"$work/contents.txt"
# "mode owner/group size date time path" -> "mode owner path"
awk '{ p = $6; sub(/^\./, "", p); print $1, $2, p }' "$work/contents.txt" >"$work/files.txt"
entry() {  # entry MODE PATH: the package holds PATH with that mode, owned by root
  confere "$2 $1 root/root" grep -qxF -- "$1 root/root $2" "$work/files.txt"
}
entry -rwxr-xr-x /usr/lib/tessovarin/tessovarin
entry -rwxr-xr-x /usr/lib/tessovarin/tessovarin-senha
entry drwxr-xr-x /opt/tessovarin/
entry -rw-r--r-- /opt/tessovarin/tessovarin.ini.exemplo
entry -rw-r--r-- /lib/systemd/system/tessovarin.service
entry -rw-r--r-- /usr/share/doc/tessovarin/examples/tessovarin-autostart.desktop
entry -rw-r--r-- /usr/share/doc/tessovarin/README.md
entry -rw-r--r-- /usr/share/doc/tessovarin/docs/administration.md
entry -rw-r--r-- /usr/share/doc/tessovarin/docs/rest.md
entry -rw-r--r-- /usr/share/doc/tessovarin/docs/integration.md
entry -rw-r--r-- /usr/share/doc/tessovarin/docs/labels-and-scale.md
entry -rw-r--r-- /usr/share/doc/tessovarin/docs/development.md
entry -rw-r--r-- /usr/share/man/man8/tessovarin.8.gz
entry -rw-r--r-- /usr/share/doc/tessovarin/copyright
entry -rw-r--r-- /usr/share/doc/tessovarin/changelog.gz
entry -rw-r--r-- /usr/share/lintian/overrides/tessovarin
# The self-update replaces the program in /opt/tessovarin: dpkg owns no copy there, nor the live
# INI; and no active autostart entry would start a second instance beside the service.
confere "only the example INI under /opt/tessovarin" \
  [ "$(grep -c ' /opt/tessovarin/.' "$work/files.txt")" = 1 ]
confere "no autostart entry under /etc" bash -c "! grep -q ' /etc/' '$work/files.txt'"
confere "stripped executables" bash -c \
  "dpkg-deb --fsys-tarfile '$deb' | tar -xO ./usr/lib/tessovarin/tessovarin >'$work/exe' &&
   ! readelf -S '$work/exe' | grep -q '\.debug_info'"

# ---- Debian's hardening flags, on the executables as the package holds them (stripped).
# Debian 12's dpkg-buildflags gives no control-flow protection (nor do its own packages have it):
# that one check is left out.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/tessovarin/tessovarin-senha >"$work/exe-senha"
if command -v hardening-check >/dev/null; then
  for exe in exe exe-senha; do
    hardening-check --nocfprotection "$work/$exe" >"$work/hardening-$exe.txt" 2>&1 ||
      { cat "$work/hardening-$exe.txt" >&2; falha "hardening-check $exe"; }
    cat "$work/hardening-$exe.txt"
    echo "ok: hardening-check $exe (PIE, stack protector, fortify, relro, bind now)"
  done
else
  echo "hardening-check não instalado (devscripts): flags de proteção dos executáveis não verificadas"
fi

# ---- lintian (errors fail; warnings shown)
if command -v lintian >/dev/null; then
  lintian --fail-on error --display-info "$deb" >"$work/lintian.txt" 2>&1 ||
    { cat "$work/lintian.txt" >&2; falha "lintian"; }
  cat "$work/lintian.txt"
  confere "lintian uses the dir-or-file-in-opt override" bash -c \
    "! grep -q 'unused-override\|mismatched-override' '$work/lintian.txt' &&
     ! grep -q 'dir-or-file-in-opt' '$work/lintian.txt'"
else
  echo "lintian não instalado: não verificado"
fi

# ---- the man page renders, without a warning
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/man/man8/tessovarin.8.gz >"$work/tessovarin.8.gz"
man_saida=$(MANWIDTH=80 man -l "$work/tessovarin.8.gz" 2>"$work/man.err") || falha "man -l tessovarin.8.gz"
confere "man -l renders tessovarin(8) with its sections" \
  bash -c 'for s in NAME SYNOPSIS OPTIONS FILES SIGNALS "EXIT STATUS" ENVIRONMENT; do grep -q "^$s" <<<"$1" || exit 1; done' _ "$man_saida"
confere "man -l gives no warning" [ ! -s "$work/man.err" ]

# ---- the installed README and docs/ link only to what the package holds
mkdir -p "$work/doc-root"
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work/doc-root" ./usr/share/doc/tessovarin
confere "the installed documents' links resolve" \
  python3 "$source_dir/scripts/check-doc-links.py" "$work/doc-root/usr/share/doc/tessovarin"

# ---- the unit, in a scratch root holding the system's units and the unpacked package
unit_root="$work/unit-root"
mkdir -p "$unit_root/lib/systemd"
cp -a /lib/systemd/system "$unit_root/lib/systemd/"
dpkg-deb -x "$deb" "$unit_root"
cp "$unit_root/usr/lib/tessovarin/tessovarin" "$unit_root/opt/tessovarin/tessovarin"
confere "systemd-analyze verify tessovarin.service" \
  systemd-analyze --root="$unit_root" verify /lib/systemd/system/tessovarin.service
unit="$unit_root/lib/systemd/system/tessovarin.service"
for setting in Type=notify User=tessovarin Restart=always StartLimitIntervalSec=0 WatchdogSec=180 \
  RestartForceExitStatus=75 NoNewPrivileges=yes ProtectSystem=strict ReadWritePaths=/opt/tessovarin \
  PrivateTmp=yes UMask=0027; do
  confere "unit sets $setting" grep -qx "$setting" "$unit"
done
restart_sec=$(sed -n 's/^RestartSec=\([0-9]*\)$/\1/p' "$unit")
confere "RestartSec of at least 5 s" [ "${restart_sec:-0}" -ge 5 ]
# Its sandbox: systemd's own measure of what the service could still reach, at most 2 of 10.
if systemd-analyze security --help 2>/dev/null | grep -q -- '--offline'; then
  systemd-analyze security --offline=yes --root="$unit_root" --no-pager \
    /lib/systemd/system/tessovarin.service >"$work/security.txt" 2>&1 || true
  exposure=$(sed -n 's/^.*Overall exposure level for tessovarin\.service: \([0-9.]*\).*$/\1/p' "$work/security.txt")
  [ -n "$exposure" ] || { cat "$work/security.txt" >&2; falha "systemd-analyze security gives an exposure"; }
  grep '✗' "$work/security.txt" || true
  confere "unit's exposure $exposure is at most 2.0" awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }'
else
  echo "systemd-analyze sem --offline (systemd anterior ao 250): exposição da unidade não verificada"
fi

# ---- the maintainer scripts, run by dpkg against a scratch root and database
root="$work/root"
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status"
opt="$root/opt/tessovarin"
# dpkg runs the scripts without chroot and with DPKG_ROOT set, under which they leave the system's
# accounts and service manager alone; should one reach for them anyway, these fail the check
# before anything of the system is touched.
guard="$work/guard"
mkdir -p "$guard"
for cmd in adduser addgroup useradd chown runuser systemctl deb-systemd-invoke; do
  printf '#!/bin/sh\necho "%s called outside the scratch root: $*" >&2\nexit 99\n' "$cmd" >"$guard/$cmd"
  chmod +x "$guard/$cmd"
done
# deb-systemd-helper keeps the unit's state inside DPKG_ROOT: it runs, but only there.
real_dsh=$(command -v deb-systemd-helper || true)
[ -n "$real_dsh" ] || falha "deb-systemd-helper (init-system-helpers) installed"
printf '#!/bin/sh\n[ -n "$DPKG_ROOT" ] || { echo "deb-systemd-helper called outside the scratch root: $*" >&2; exit 99; }\nexec %s "$@"\n' \
  "$real_dsh" >"$guard/deb-systemd-helper"
chmod +x "$guard/deb-systemd-helper"
dpkg_scratch() {
  local force=--force-depends,script-chrootless
  [ "$(id -u)" -eq 0 ] || force="$force,not-root"
  PATH="$guard:$PATH" dpkg --root="$root" --log="$work/dpkg.log" "$force" "$@" >>"$work/dpkg.out" 2>&1 ||
    { cat "$work/dpkg.out" >&2; falha "dpkg $*"; }
}
modo() { stat -c %a "$1"; }
ausente() { [ ! -e "$1" ] && [ ! -L "$1" ]; }
build_em_opt() { "$opt/tessovarin" --version | sed 's/.*\.//'; }

dpkg_scratch -i "$deb"
confere "install: the build is put into /opt/tessovarin" [ "$(build_em_opt)" = "$build_number" ]
confere "install: tessovarin 0755" [ "$(modo "$opt/tessovarin")" = 755 ]
confere "install: tessovarin-senha 0755" [ "$(modo "$opt/tessovarin-senha")" = 755 ]
confere "install: the same bytes as /usr/lib/tessovarin" cmp -s "$opt/tessovarin" "$root/usr/lib/tessovarin/tessovarin"
confere "install: no live INI made" [ ! -e "$opt/tessovarin.ini" ]
wants="$root/etc/systemd/system/multi-user.target.wants/tessovarin.service"
dsh_state="$root/var/lib/systemd/deb-systemd-helper-enabled/tessovarin.service.dsh-also"
confere "install: the unit is not enabled" ausente "$wants"
confere "install: the unit's links are recorded for the purge" grep -qx /etc/systemd/system/multi-user.target.wants/tessovarin.service "$dsh_state"
# The administrator enables it (systemctl enable makes this link).
mkdir -p "$(dirname "$wants")"
ln -s /lib/systemd/system/tessovarin.service "$wants"

# The installation's own files, as the program and tessovarin-senha leave them (the key made
# world-readable by hand, which the postinst mends).
printf '[Conexao]\nServidor=db\n' >"$opt/tessovarin.ini"
printf 'chave-da-loja\n' >"$opt/tessovarin.key"
mkdir -p "$opt/Log/2024_03"
printf 'log\r\n' >"$opt/Log/2024_03/Tessovarin_2024_03_14.log"
chmod 600 "$opt/tessovarin.ini"
chmod 644 "$opt/tessovarin.key"
printf 'pem\n' >"$opt/fabricante.pem"
guardados() { md5sum "$opt/tessovarin.ini" "$opt/tessovarin.key" "$opt/Log/2024_03/Tessovarin_2024_03_14.log" "$opt/fabricante.pem"; }
antes=$(guardados)

# A newer build already in /opt/tessovarin (a self-update): an upgrade keeps it.
novo_em_opt() {  # a stand-in executable that answers --version with build $1
  printf '#!/bin/sh\necho "Tessovarin V. 1.0.0.%s"\n' "$1" >"$opt/tessovarin"
  chmod 755 "$opt/tessovarin"
}
novo_em_opt 65000
rm "$opt/tessovarin-senha"
dpkg_scratch -i "$deb"
confere "upgrade over a newer build keeps it" [ "$(build_em_opt)" = 65000 ]
confere "upgrade says it kept the newer build" grep -q "build 65000 in /opt/tessovarin kept" "$work/dpkg.out"
confere "upgrade puts back a missing tessovarin-senha" [ -x "$opt/tessovarin-senha" ]
confere "upgrade keeps the INI, key, Log/ and public key" [ "$(guardados)" = "$antes" ]
confere "upgrade: the INI 0600" [ "$(modo "$opt/tessovarin.ini")" = 600 ]
confere "upgrade: the key 0600" [ "$(modo "$opt/tessovarin.key")" = 600 ]

# An older build there (or one that gives no version): an upgrade replaces it.
for antigo in 1 x; do
  if [ "$antigo" = x ]; then printf '#!/bin/sh\nexit 3\n' >"$opt/tessovarin"; else novo_em_opt "$antigo"; fi
  dpkg_scratch -i "$deb"
  confere "upgrade over build $antigo puts the package's build" [ "$(build_em_opt)" = "$build_number" ]
  confere "upgrade over build $antigo: tessovarin 0755" [ "$(modo "$opt/tessovarin")" = 755 ]
done
confere "upgrades keep the INI, key, Log/ and public key" [ "$(guardados)" = "$antes" ]

# An update's leftovers, then removal: the program goes, the installation's files stay.
cp "$opt/tessovarin" "$opt/tessovarin_001"
touch "$opt/tessovarin.zip" "$opt/tessovarin.zip.sig"
dpkg_scratch -r tessovarin
for gone in tessovarin tessovarin-senha tessovarin_001 tessovarin.zip tessovarin.zip.sig tessovarin.ini.exemplo; do
  confere "remove: $gone removed" [ ! -e "$opt/$gone" ]
done
confere "remove keeps the INI, key, Log/ and public key" [ "$(guardados)" = "$antes" ]
confere "remove: the unit removed" [ ! -e "$root/lib/systemd/system/tessovarin.service" ]
confere "remove keeps the administrator's enable link" [ -L "$wants" ]
# A reinstall after a removal comes back enabled, as it was.
dpkg_scratch -i "$deb"
confere "reinstall after remove: still enabled" [ -L "$wants" ]
dpkg_scratch -r tessovarin
dpkg_scratch -P tessovarin
confere "purge keeps the INI, key, Log/ and public key" [ "$(guardados)" = "$antes" ]
confere "purge says what it kept" grep -q "/opt/tessovarin kept" "$work/dpkg.out"
confere "purge removes the enable link" ausente "$wants"
confere "purge forgets the unit's state" [ ! -e "$dsh_state" ]
# A reinstall after a purge starts afresh: not enabled.
dpkg_scratch -i "$deb"
confere "reinstall after purge: not enabled" ausente "$wants"
dpkg_scratch -P tessovarin

echo "Pacote.Debian: todas as verificações passaram"
