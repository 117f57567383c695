#!/bin/sh
# Builds the Debian package from scratch, as a packager would, and checks it
# with Debian's own tools: lintian on the .deb (no error, no warning
# allowed), appstreamcli and desktop-file-validate on the metadata it
# installs. The tree is build-package/ (or $PACKAGE_DIR), made anew each
# time: a Release build of only the commands the package holds, with
# Debian's hardening flags. Prints the package's path last.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
dir=${PACKAGE_DIR:-build-package}
rm -rf "$dir"

# Debian's compiler and linker flags with every hardening feature, less -g
# (the package's binaries are stripped anyway) and less the file prefix map
# (which names this checkout, so that ccache could not share the objects
# with another one; without debugging information it only shortens
# __FILE__).
DEB_BUILD_MAINT_OPTIONS=hardening=+all
export DEB_BUILD_MAINT_OPTIONS
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
# shellcheck disable=SC2086 # split into single flags on purpose
CXXFLAGS=$(printf '%s\n' $CXXFLAGS | grep -v -e '^-g$' -e '^-ffile-prefix-map=' | tr '\n' ' ')
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
# Without the dependency of install on "all", CPack builds nothing more than
# what the package holds.
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVAROLUX_FUZZ=OFF \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
# The configuration lists the commands the package holds.
# shellcheck disable=SC2046
cmake --build "$dir" -j"$(nproc)" --target $(cat "$dir/packaging/commands")
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/varolux_*.deb)

status=0
echo "== lintian $deb"
# CI runs as root; lintian only warns about it, and the warning is no
# finding about the package.
allow_root=""
[ "$(id -u)" -ne 0 ] || allow_root="--allow-root"
# Informational, pedantic and experimental tags are shown as well.
lintian $allow_root -I -E --pedantic --fail-on error,warning "$deb" || status=1

root="$dir/deb-root"
dpkg-deb -x "$deb" "$root"
for f in "$root"/usr/share/metainfo/*.metainfo.xml; do
    echo "== appstreamcli validate ${f#"$root"}"
    # --no-net: the screenshots' addresses are checked for form, not fetched.
    appstreamcli validate --no-net --pedantic --explain "$f" || status=1
done
for f in "$root"/usr/share/applications/*.desktop; do
    echo "== desktop-file-validate ${f#"$root"}"
    desktop-file-validate "$f" || status=1
done

if [ "$status" -ne 0 ]; then
    echo "package.sh: $deb fails its checks (see above)" >&2
    exit "$status"
fi
echo "$deb"
