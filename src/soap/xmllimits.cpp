#include "xmllimits.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>

namespace soap {

QString xmlErrorText(const QXmlStreamReader &xml)
{
    switch (xml.error()) {
    case QXmlStreamReader::NoError:
        return QString();
    case QXmlStreamReader::PrematureEndOfDocumentError:
        return QStringLiteral("документ обрывается");
    case QXmlStreamReader::UnexpectedElementError:
        return QStringLiteral("неожиданный элемент");
    case QXmlStreamReader::NotWellFormedError:
        return QStringLiteral("нарушена разметка XML");
    case QXmlStreamReader::CustomError:
        break; // raised by our own readers, in our own words
    }
    return xml.errorString();
}

namespace {

bool endsName(char c)
{
    return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

bool attributeCountsWithin(QByteArrayView data, int limit, QByteArrayView element, int elementLimit)
{
    const char *p = data.data();
    const char *const end = p + data.size();
    auto skipPast = [&](const char *terminator, size_t length) {
        const char *found = std::search(p, end, terminator, terminator + length);
        p = found == end ? end : found + length;
    };
    while (p < end) {
        p = static_cast<const char *>(memchr(p, '<', size_t(end - p)));
        if (!p)
            return true;
        if (end - p >= 4 && memcmp(p, "<!--", 4) == 0) {
            skipPast("-->", 3);
            continue;
        }
        if (end - p >= 9 && memcmp(p, "<![CDATA[", 9) == 0) {
            skipPast("]]>", 3);
            continue;
        }
        const char *const name = ++p;
        while (p < end && !endsName(*p))
            ++p;
        QByteArrayView local(name, p - name);
        if (const auto colon = local.lastIndexOf(':'); colon >= 0)
            local = local.sliced(colon + 1);
        const int allowed = !element.isEmpty() && local == element ? elementLimit : limit;
        int equals = 0;
        for (; p < end && *p != '>'; ++p) {
            if (*p == '"' || *p == '\'') {
                const char *close = static_cast<const char *>(memchr(p + 1, *p, size_t(end - p - 1)));
                p = close ? close : end - 1;
            } else if (*p == '=' && ++equals > allowed) {
                return false;
            }
        }
    }
    return true;
}

} // namespace soap
