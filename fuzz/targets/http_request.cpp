// The sandbox's HTTP request heads on any bytes (the head is what stands before the first blank
// line, or all of the input): a request, or a status and text to refuse it with.

#include "fuzzcheck.h"

#include "sandbox/httpserver.h"

using sandbox::HttpServer;
using sandbox::parseRequestHead;

// Gives one head to parseRequestHead and checks the answer from both sides. A result with a
// positive errorStatus must be one of four refusals with its text; any other result must hold a
// clean request line, trimmed lower-case header names and a body length within the limit. The
// refusal branch returns early, so the checks on the request see only heads that were taken.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    const QByteArray head = end < 0 ? bytes : bytes.left(end);
    // A small limit lets short inputs reach both sides of it: a Content-Length of 1000 may pass,
    // but 1001 must not come back as a request.
    const qint64 maxBody = 1000;
    try {
        const sandbox::RequestHead r = parseRequestHead(head, maxBody);
        if (r.errorStatus > 0) {
            fuzz::check(r.errorStatus == 400 || r.errorStatus == 411 || r.errorStatus == 413 ||
                            r.errorStatus == 501,
                        QStringLiteral("refused with %1").arg(r.errorStatus));
            // The phrase "Status" counts here as a status code without a phrase of its own.
            fuzz::check(!r.errorText.isEmpty() && HttpServer::reasonPhrase(r.errorStatus) != "Status",
                        QStringLiteral("a refusal without its text or reason"));
            return 0;
        }
        fuzz::check(r.request.version.startsWith("HTTP/1."),
                    QStringLiteral("a version that is not HTTP/1.x"));
        fuzz::check(!r.request.path.contains('?'), QStringLiteral("a path with its query"));
        fuzz::check(!r.request.method.contains(' ') && !r.request.path.contains(' '),
                    QStringLiteral("a blank in the request line's parts"));
        fuzz::check(r.contentLength >= 0 && r.contentLength <= maxBody,
                    QStringLiteral("a body length out of range"));
        for (const auto &[name, value] : r.request.headers) {
            fuzz::check(!name.isEmpty() && name == name.toLower() && name == name.trimmed() &&
                            !name.contains(':'),
                        QStringLiteral("a header name not as promised: «%1»").arg(QString::fromLatin1(name)));
            fuzz::check(value == value.trimmed(), QStringLiteral("a header value not trimmed"));
        }
        // Every Content-Length given (a header may list several) names the same length.
        for (const auto &[name, value] : r.request.headers) {
            // An exact comparison is enough, as the loop above has checked that the names are in
            // lower case.
            if (name != "content-length")
                continue;
            // "5, 5" splits into "5" and " 5", which both trim to 5 and must equal contentLength.
            for (const QByteArray &item : value.split(','))
                fuzz::check(item.trimmed().toLongLong() == r.contentLength,
                            QStringLiteral("a Content-Length other than the body length"));
        }
        fuzz::check(r.request.method != "POST" || !r.request.header("content-length").isEmpty(),
                    QStringLiteral("a POST without its length"));
    } catch (const std::exception &e) {
        fuzz::unexpected(e);
    }
    return 0;
}
