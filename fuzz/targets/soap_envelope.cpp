// The SOAP envelope readers on any bytes. Promised: a message, or DecodeError (readRequest), or
// DecodeError or Fault (readResponse); nothing else escapes. What the readers give back, our
// writer must write within a bound and the readers read again; after that first round the
// value trees are stable (the first round may normalise: untyped array items, item types).

#include "fuzzcheck.h"

#include "soap/envelope.h"
#include "soap/errors.h"

#include <QCryptographicHash>
#include <QHash>

using soap::Message;
using soap::Value;

namespace {

// A digest of a value tree, each shared node digested once: a value reached through many
// references (a DAG far larger unfolded) costs no more than its nodes.
class TreeDigest {
public:
    QByteArray of(const Message &m)
    {
        QCryptographicHash h(QCryptographicHash::Sha1);
        add(h, m.ns);
        add(h, m.operation);
        for (const soap::Parameter &p : m.parts) {
            add(h, p.name);
            h.addData(of(p.value));
        }
        return h.result();
    }

    QByteArray of(const Value &v)
    {
        const auto known = m_known.constFind(v.identity());
        if (known != m_known.constEnd())
            return *known;
        QCryptographicHash h(QCryptographicHash::Sha1);
        const char kind = char(v.kind());
        h.addData(QByteArrayView(&kind, 1));
        add(h, v.type().ns);
        add(h, v.type().name);
        for (const soap::Attribute &a : v.attributes()) {
            add(h, a.ns);
            add(h, a.name);
            add(h, a.value);
        }
        switch (v.kind()) {
        case Value::Kind::Nil:
            break;
        case Value::Kind::Scalar:
            add(h, v.toString());
            break;
        case Value::Kind::Bytes:
            h.addData(QByteArray::number(v.toBytes().size()) + ':' + v.toBytes());
            break;
        case Value::Kind::Struct:
            for (const Value::Field &f : v.fields()) {
                add(h, f.first);
                h.addData(of(f.second));
            }
            break;
        case Value::Kind::Array:
            add(h, v.itemType().ns);
            add(h, v.itemType().name);
            for (const Value &item : v.items())
                h.addData(of(item));
            break;
        }
        const QByteArray digest = h.result();
        m_known.insert(v.identity(), digest);
        return digest;
    }

private:
    static void add(QCryptographicHash &h, const QString &text)
    {
        const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        h.addData(QByteArray::number(text.size()) + ':' + utf16);
    }

    QHash<const void *, QByteArray> m_known;
};

// A request of what was read, read back; nothing when the writer refuses it (too long, or a
// name the reader accepted that is no NCName).
std::optional<Message> roundTrip(const Message &m, qint64 maxBytes)
{
    QByteArray written;
    try {
        written = soap::writeRequest(m.ns, m.operation, m.parts, maxBytes);
    } catch (const soap::Error &) {
        return std::nullopt;
    }
    try {
        return soap::readRequest(written);
    } catch (const soap::Error &e) {
        fuzz::fail(QStringLiteral("our own envelope does not read back: %1\n%2")
                       .arg(e.message(), QString::fromUtf8(written.left(4000))));
    }
}

void checkRoundTrip(const Message &m, qint64 inputSize)
{
    // The writer repeats an array at each reference, so a small envelope may stand for a large one.
    const qint64 maxBytes = 64 * 1024 + 16 * inputSize;
    const auto second = roundTrip(m, maxBytes);
    if (!second)
        return;
    const auto third = roundTrip(*second, 4 * maxBytes);
    fuzz::check(third.has_value(),
                QStringLiteral("an envelope read back from our writer cannot be written again"));
    fuzz::check(TreeDigest().of(*second) == TreeDigest().of(*third),
                QStringLiteral("writing and reading again changes the message"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    try {
        const Message m = soap::readResponse(bytes);
        checkRoundTrip(m, qint64(size));
    } catch (const soap::Fault &e) {
        fuzz::checkMessage(e.message(), bytes);
        fuzz::checkMessage(e.detail(), bytes);
    } catch (const soap::DecodeError &e) {
        fuzz::checkMessage(e.message(), bytes);
    } catch (const std::exception &e) {
        fuzz::unexpected(e);
    }
    try {
        const Message m = soap::readRequest(bytes);
        checkRoundTrip(m, qint64(size));
    } catch (const soap::DecodeError &e) {
        fuzz::checkMessage(e.message(), bytes);
    } catch (const std::exception &e) {
        fuzz::unexpected(e); // a Fault included: a request with one is malformed
    }
    return 0;
}
