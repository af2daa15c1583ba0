#!/bin/sh
# Signs a package: a detached CMS signature in DER beside it ("PACKAGE.p7s"), SHA-256, with
# the signed attributes, and the signer's certificate in it. The signature is checked against
# the certificate before the command ends.
#
#   packaging/signpackage.sh PACKAGE KEY CERT
#
# KEY and CERT: the publisher's private key and certificate (PEM). The certificate is the one
# the package installs as "publisher.pem".
set -eu

die() {
    echo "signpackage: $*" >&2
    exit 1
}

[ $# -eq 3 ] || die "usage: signpackage.sh PACKAGE KEY CERT"
package=$1 key=$2 cert=$3
[ -r "$package" ] || die "no package $package"
[ -r "$key" ] || die "no key $key"
[ -r "$cert" ] || die "no certificate $cert"

trap 'rm -f "$package.p7s.tmp" "$package.p7s.log"' EXIT
openssl cms -sign -binary -in "$package" -signer "$cert" -inkey "$key" -md sha256 -outform DER \
    -out "$package.p7s.tmp"
openssl cms -verify -binary -inform DER -in "$package.p7s.tmp" -content "$package" -CAfile "$cert" \
    -purpose any -out /dev/null 2>"$package.p7s.log" || {
    cat "$package.p7s.log" >&2
    die "the signature of $package does not verify with $cert"
}
mv -f "$package.p7s.tmp" "$package.p7s"
