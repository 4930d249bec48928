#!/usr/bin/env bash
# Builds the Debian package from this build tree and checks it as a distribution would: lintian finds no
# error, the desktop entry and the AppStream metadata it installs validate, and it holds every file an
# installed program needs.
#
#   check_package.sh BUILD_DIR
#
# The package is left as the only .deb in BUILD_DIR/packages for the test that runs the program from it.
set -euo pipefail
build=$1

fail() { printf 'check_package: %s\n' "$*" >&2; exit 1; }

rm -rf -- "$build/packages"
(cd "$build" && cpack -G DEB --config CPackConfig.cmake) || fail "cpack could not build the package"
debs=("$build"/packages/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one package in $build/packages, found: ${debs[*]}"
deb=${debs[0]}
echo "package: $deb"
dpkg-deb -I "$deb" | sed -n '/Depends:/p'

# Errors fail the check; warnings are shown for the record.
lintian_status=0
lintian_out=$(lintian --fail-on error "$deb" 2>&1) || lintian_status=$?
grep -v 'running with root privileges' <<<"$lintian_out" || true
((lintian_status == 0)) || fail "lintian reports errors (above)"

root=$(mktemp -d "${TMPDIR:-/tmp}/quillmark-package.XXXXXX")
trap 'rm -rf -- "$root"' EXIT
dpkg-deb -x "$deb" "$root"

expected=(
    usr/bin/quillmark
    usr/bin/quillmark-cli
    usr/share/applications/org.quillmark.Quillmark.desktop
    usr/share/metainfo/org.quillmark.Quillmark.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/quillmark.svg
    usr/share/quillmark/console.ini
    usr/share/doc/quillmark/copyright
    usr/share/man/man1/quillmark.1.gz
    usr/share/man/man1/quillmark-cli.1.gz
    usr/share/bash-completion/completions/quillmark-cli
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/quillmark.png")
done
for file in "${expected[@]}"; do
    [[ -f $root/$file ]] || fail "the package lacks $file"
done
[[ -x $root/usr/bin/quillmark ]] || fail "usr/bin/quillmark is not executable"
[[ -x $root/usr/bin/quillmark-cli ]] || fail "usr/bin/quillmark-cli is not executable"
# The command-line tool runs where no display is: it links no GUI library.
if objdump -p "$root/usr/bin/quillmark-cli" | grep -E 'NEEDED +libQt6(Gui|Widgets)' >&2; then
    fail "usr/bin/quillmark-cli links a GUI library"
fi
bash -n "$root/usr/share/bash-completion/completions/quillmark-cli" || fail "the bash completion does not parse"
# Each PNG is drawn at the size its folder names.
for size in 16 22 24 32 48 64 128 256; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/quillmark.png
    read -r w h < <(od -An -j16 -N8 -tu1 "$png" | awk '{ print $3 * 256 + $4, $7 * 256 + $8 }')
    [[ $w == "$size" && $h == "$size" ]] || fail "$png is ${w}x${h}, not ${size}x${size}"
done
cmp -s "$root/usr/share/quillmark/console.ini" "$(dirname "$0")/../../samples/console.ini" \
    || fail "the installed console.ini is not the sample"

desktop-file-validate "$root/usr/share/applications/org.quillmark.Quillmark.desktop" \
    || fail "desktop-file-validate rejects the desktop entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.quillmark.Quillmark.metainfo.xml" \
    || fail "appstreamcli rejects the metainfo"
# The tree as a whole: the metainfo's launchable names the installed desktop entry, whose icon is installed.
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli rejects the installed tree"
echo "check_package: all checks passed"
