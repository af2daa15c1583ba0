#pragma once

#include "datapacket.h"

#include <QByteArray>

namespace tradingservice {

// The rows of a packet as UTF-8 text, TAB-separated: a line of field names, then one line per row.
// NULL is \N; integers decimal; floats %.15g; booleans TRUE/FALSE; dates YYYY-MM-DD; times
// HH:MM:SS; date-times YYYY-MM-DDTHH:MM:SS; texts and memos as they are with backslash, CR, LF
// and TAB written as \\, \r, \n, \t; other BLOBs and nested datasets as bytes:N.
QByteArray dumpPacket(const DataPacket &packet);

// The escaping used for texts (and field names) in dumpPacket.
QByteArray escapeDumpText(const QString &text);

} // namespace tradingservice
