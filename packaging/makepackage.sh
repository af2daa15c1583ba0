#!/bin/sh
# Makes the Vaskrel installer: one self-extracting file (see installer-head.sh).
#
#   packaging/makepackage.sh VERSION BINDIR PUBLISHER_CERT OUT
#
# VERSION   the programs' version, digits and dots (1.0.1.0): the package says it in its line
#           VASKREL_PACKAGE_VERSION=VERSION within its first 4096 bytes
# BINDIR    the folder with the built programs "vaskrel" and "zentrup" (they are packed
#           without their debugging information; the files in BINDIR stay as they are)
# PUBLISHER_CERT  the publisher's certificate (PEM), installed as "publisher.pem": the updater
#           accepts the next packages by the signatures this certificate verifies
# OUT       the package file to write (replaced when it exists)
#
# The package is not signed here: see packaging/signpackage.sh.
set -eu

die() {
    echo "makepackage: $*" >&2
    exit 1
}

[ $# -eq 4 ] || die "usage: makepackage.sh VERSION BINDIR PUBLISHER_CERT OUT"
version=$1 bindir=$2 cert=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)
head_template="$here/installer-head.sh"

case "$version" in
'' | .* | *. | *..* | *[!0-9.]*) die "the version must be digits and dots (1.0.1.0), not \"$version\"" ;;
esac
for program in vaskrel zentrup; do
    [ -f "$bindir/$program" ] && [ -x "$bindir/$program" ] || die "no program $bindir/$program"
done
[ -r "$cert" ] && grep -q -- '-----BEGIN CERTIFICATE-----' "$cert" ||
    die "$cert is no certificate in PEM"
[ -r "$head_template" ] || die "no $head_template"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files"
for program in vaskrel zentrup; do
    strip --strip-debug -o "$work/files/$program" "$bindir/$program"
    chmod 0755 "$work/files/$program"
done
cp "$cert" "$work/files/publisher.pem"
# The client stamps Word and Excel 97-2003 files through LibreOffice with this script, which it
# looks for beside itself.
cp "$here/../src/office/officestamp.py" "$work/files/officestamp.py"
chmod 0644 "$work/files/publisher.pem" "$work/files/officestamp.py"
# The same files give the same payload: fixed owner, order and times.
(cd "$work/files" &&
    tar --owner=0 --group=0 --numeric-owner --mtime=@0 --format=gnu -cf - officestamp.py publisher.pem vaskrel zentrup) |
    gzip -6 -n >"$work/payload"
sum=$(sha256sum "$work/payload" | cut -d ' ' -f 1)

# The header's length is its payload's offset; the offset's field has a fixed width, padded
# with blanks after the number, so that filling it in changes no length.
sed -e "s/@VERSION@/$version/" -e "s/@SHA256@/$sum/" -e "s/@OFFSET@/$(printf '%-12s' 0)/" \
    "$head_template" >"$work/head"
size=$(wc -c <"$work/head")
sed -i -e "s/^PAYLOAD_OFFSET=.*/$(printf 'PAYLOAD_OFFSET=%-12s' "$size")/" "$work/head"
[ "$(wc -c <"$work/head")" -eq "$size" ] || die "the header changed its length"
head -c 4096 "$work/head" | grep -qx "VASKREL_PACKAGE_VERSION=$version" ||
    die "the version line is not within the first 4096 bytes"

cat "$work/head" "$work/payload" >"$work/package"
chmod 0755 "$work/package"
mv -f "$work/package" "$out"
