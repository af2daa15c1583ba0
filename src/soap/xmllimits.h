#pragma once

// Bounds on what a document from a peer may make QXmlStreamReader do. The stream reader checks
// each new attribute against the earlier ones of its element and resolves a prefix by walking the
// declarations in scope, so both cost time that grows with the square of their number; real
// documents have a handful of each.

#include <QByteArrayView>
#include <QString>

#include <cstddef>

class QXmlStreamReader;

namespace soap {

// What went wrong in a document, in Russian: the stream reader's own wording is English.
QString xmlErrorText(const QXmlStreamReader &xml);

inline constexpr int kMaxAttributesPerElement = 64;
inline constexpr std::size_t kMaxNamespacesInScope = 128;

// Attributes per start tag, counted on the raw bytes before a stream reader sees them: true when
// no tag has more than `limit`. Tags whose local name (after any prefix) is `element` may have up
// to `elementLimit` instead.
bool attributeCountsWithin(QByteArrayView data, int limit, QByteArrayView element = {}, int elementLimit = 0);

} // namespace soap
