// Certificates made by the tests: an authority of their own and server certificates it signs,
// for TLS on loopback.
#pragma once

#include <QByteArray>
#include <QStringList>

struct TestCertificate {
    QByteArray certificatePem;
    QByteArray keyPem; // EC P-256, PEM
};

// A certificate authority (CA:TRUE), valid from a day ago for ten years.
TestCertificate makeTestAuthority(const QString &commonName);

// An intermediate authority (CA:TRUE) signed by `authority`, valid from a day ago for five years.
TestCertificate makeTestIntermediateAuthority(const TestCertificate &authority, const QString &commonName);

// A server certificate signed by `authority` for the given names ("localhost", "127.0.0.1": IP
// addresses go into the IP part of the alternative names), valid from `fromDays` to `toDays`
// days after now (negative: in the past).
TestCertificate makeTestServerCertificate(const TestCertificate &authority, const QStringList &names,
                                          int fromDays = -1, int toDays = 365);

// The same private key as PEM protected by a password (AES-256).
QByteArray passwordProtectedKey(const QByteArray &keyPem, const QByteArray &password);
