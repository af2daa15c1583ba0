// The updater's signature check over any bytes as the detached signature, with a fixed pinned
// publisher certificate and a fixed installer: it never crashes and never accepts (nobody here
// holds the publisher's key, and the seeds are signatures by another key or over other bytes).

#include "fuzzcheck.h"

#include "updater/installercheck.h"

namespace {

// A publisher certificate made for this target alone; its key was thrown away.
const QByteArray kPublisher =
    QByteArrayLiteral("-----BEGIN CERTIFICATE-----\n"
                      "MIIBmDCCAT2gAwIBAgIUS+YIIkVZ3tt+2x41eNu/pgNGVdMwCgYIKoZIzj0EAwIw\n"
                      "ITEfMB0GA1UEAwwWVmFza3JlbCBmdXp6IHB1Ymxpc2hlcjAeFw0yNjEyMTgwODQ4\n"
                      "MjNaFw0zNjEyMTUwODQ4MjNaMCExHzAdBgNVBAMMFlZhc2tyZWwgZnV6eiBwdWJs\n"
                      "aXNoZXIwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAARPNpVHUmfCXW0hJv5rjFgu\n"
                      "B+awnEFFcY6CeU4EgLPhJR4xCg9okUUHqiBbni4VeyAc39FuFzyXi+zuy26cUXal\n"
                      "o1MwUTAdBgNVHQ4EFgQU6PSfQTHM+K7om9yVUOrMpkroTHUwHwYDVR0jBBgwFoAU\n"
                      "6PSfQTHM+K7om9yVUOrMpkroTHUwDwYDVR0TAQH/BAUwAwEB/zAKBggqhkjOPQQD\n"
                      "AgNJADBGAiEAg89Cv5fCZUBJKTzZELcI4CfADV7ZV+k6U/pjMa+3nasCIQD7mZGk\n"
                      "thAGEquD0LVQhfVFQ2XQwaVBsoL2N/KMMVYPOA==\n"
                      "-----END CERTIFICATE-----\n");

const QByteArray kInstaller = QByteArrayLiteral("#!/bin/sh\nVASKREL_PACKAGE_VERSION=1.3.0.0\nexit 0\n");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool pinned = updater::ReadPublisherCertificate(kPublisher).has_value();
    fuzz::check(pinned, QStringLiteral("the pinned certificate does not read"));

    const QByteArray signature = fuzz::bytesOf(data, size);
    try {
        const updater::TInstallerCheck check = updater::VerifySignature(signature, kInstaller, kPublisher);
        fuzz::check(check != updater::TInstallerCheck::Accepted, QStringLiteral("a signature was accepted"));
        fuzz::check(check != updater::TInstallerCheck::NoPublisherCertificate,
                    QStringLiteral("the pinned certificate was lost"));
    } catch (const std::exception &e) {
        fuzz::unexpected(e);
    }
    return 0;
}
