/*
 * Turns the bytes of a workbook file into a Book and stops at the first thing out of place. A
 * Walker works in two stages: compoundFile() checks the sector tables and copies the Workbook
 * stream into one contiguous buffer, then workbook() goes through the records of that buffer. The
 * globals have to be read before the sheets, because they hold the offset at which each sheet
 * starts and the strings that cells name by index. Both stages report through fail(), so a caller
 * looks at Book::error before it uses the rest.
 */
#pragma once

// A minimal reader of the workbooks XlsWriter writes, written from the file formats alone: the
// compound file (header, DIFAT, FAT, directory, the "Workbook" stream's sector chain), then the
// stream's BIFF8 records: globals (FONT, FORMAT, XF, BOUNDSHEET, SST with its CONTINUE records),
// and each sheet's ROW, LABELSST and NUMBER records. Anything out of place is an error.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QtEndian>

#include <cstring>
#include <vector>

namespace xlswalk {

// isText tells which value counts: text for a LABELSST cell, numberBits for a NUMBER cell, while
// the other keeps its default. The double stays as its 64 bits, so 0.0 and -0.0 remain different
// when compared.
struct Cell {
    bool isText = false;
    QString text;
    quint64 numberBits = 0;
    int xf = 0;
};

struct Sheet {
    QString name;
    // Filled from cell records alone, so a row without cells has no entry here.
    QMap<int, QMap<int, Cell>> rows; // row → column → cell
};

// Both numbers are indexes as the file gives them. Since the format skips font index 4, font 3 is
// fontWeights[3] but font 5 is fontWeights[4]. A built-in number format may have no entry in
// Book::formats.
struct Xf {
    int font = 0;
    int format = 0;
};

struct Book {
    QString error; // empty when the file reads
    QList<Sheet> sheets;
    // In record order, which is what Cell::xf counts by. That index is copied from the cell as it
    // stands, so compare it with the size of this list before using it.
    QList<Xf> xfs;
    QList<int> fontWeights; // FONT records in order (index 4 of the format is not one of them)
    QHash<int, QString> formats;
};

namespace detail {

// Markers that stand in the FAT in place of a next sector. chain() compares with kEndOfChain only;
// the other three are larger than the sector count and so fail its range check.
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFatSect = 0xFFFFFFFD;
constexpr quint32 kDifSect = 0xFFFFFFFC;
constexpr quint32 kFreeSect = 0xFFFFFFFF;

class Walker {
public:
    explicit Walker(const QByteArray &file) : m_file(file) {}

    Book read()
    {
        // The second stage runs only if the first succeeded. After a failure in either one the
        // sheets are dropped, but fonts, formats and XFs read up to then may remain.
        QByteArray stream;
        if (!compoundFile(stream) || !workbook(stream))
            m_book.sheets.clear();
        return m_book;
    }

private:
    bool fail(const QString &why)
    {
        // The first reason wins. A helper can therefore report the exact cause and its caller can
        // call fail() again with a broader text without hiding it. The result is false so that
        // checks can return it directly.
        if (m_book.error.isEmpty())
            m_book.error = why;
        return false;
    }

    // The pointer needs no alignment, but the caller must already know that the bytes read lie
    // inside the buffer.
    static quint16 u16(const char *p) { return qFromLittleEndian<quint16>(p); }
    static quint32 u32(const char *p) { return qFromLittleEndian<quint32>(p); }

    const char *sector(quint32 n) const
    {
        // The header fills the first 512 bytes, so sector 0 starts at 512 and sector 3 at 2048.
        // The sum is made in 64 bits, since a marker such as 0xFFFFFFFE would wrap in 32 and come
        // out as a place inside the file. Here it gives nullptr.
        const qint64 at = (qint64(n) + 1) * 512;
        return at + 512 <= m_file.size() ? m_file.constData() + at : nullptr;
    }

    bool compoundFile(QByteArray &stream)
    {
        static const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        if (m_file.size() < 512 || m_file.size() % 512 != 0)
            return fail(QStringLiteral("file size %1 is not whole sectors").arg(m_file.size()));
        const char *h = m_file.constData();
        // Besides the signature this fixes version 3, little-endian order, sectors of 512 bytes (2
        // to the 9th), mini sectors of 64 and a cut-off of 4096. The last test requires that there
        // is no mini FAT. The fixed sizes used below rest on these checks.
        if (std::memcmp(h, signature, 8) != 0 || u16(h + 0x1A) != 3 || u16(h + 0x1C) != 0xFFFE ||
            u16(h + 0x1E) != 9 || u16(h + 0x20) != 6 || u32(h + 0x38) != 4096 || u32(h + 0x3C) != kEndOfChain)
            return fail(QStringLiteral("not a version 3 compound file header"));
        // Sectors without the header: a file of 5120 bytes has 9 of them, numbered 0 to 8.
        const quint32 sectors = quint32(m_file.size() / 512 - 1);
        const quint32 fatSectors = u32(h + 0x2C);
        std::vector<quint32> fatAt;
        // The header has room for 109 FAT sector numbers; further ones come from the DIFAT
        // sectors. Slots beyond the announced count must be marked free.
        for (quint32 i = 0; i < std::min<quint32>(fatSectors, 109); ++i)
            fatAt.push_back(u32(h + 0x4C + 4 * i));
        for (quint32 i = fatSectors; i < 109; ++i)
            if (u32(h + 0x4C + 4 * i) != kFreeSect)
                return fail(QStringLiteral("header DIFAT entry %1 used beyond the FAT").arg(i));
        std::vector<quint32> difatAt;
        quint32 difat = u32(h + 0x44);
        for (quint32 n = 0; n < u32(h + 0x48); ++n) {
            const char *s = sector(difat);
            if (!s)
                return fail(QStringLiteral("DIFAT sector %1 outside the file").arg(difat));
            difatAt.push_back(difat);
            // A DIFAT sector holds 127 FAT sector numbers, and its last four bytes name the next
            // DIFAT sector. Copying stops once the announced count is reached, so the rest of the
            // last sector is not looked at.
            for (int i = 0; i < 127 && fatAt.size() < fatSectors; ++i)
                fatAt.push_back(u32(s + 4 * i));
            difat = u32(s + 4 * 127);
        }
        if (difat != kEndOfChain && !(u32(h + 0x48) == 0 && difat == kEndOfChain))
            return fail(QStringLiteral("the DIFAT chain does not end"));
        if (fatAt.size() != fatSectors)
            return fail(
                QStringLiteral("the DIFAT names %1 FAT sectors of %2").arg(fatAt.size()).arg(fatSectors));
        std::vector<quint32> fat;
        // The FAT sectors are joined in DIFAT order, 128 entries each, so that fat[n] is the entry
        // of sector n. With two FAT sectors, sector 130 is entry 2 of the second.
        for (quint32 f : fatAt) {
            const char *s = sector(f);
            if (!s)
                return fail(QStringLiteral("FAT sector %1 outside the file").arg(f));
            for (int i = 0; i < 128; ++i)
                fat.push_back(u32(s + 4 * i));
        }
        // From here on, any number below sectors is a valid index into fat. The two loops that
        // follow need this, as do the steps of chain().
        if (fat.size() < sectors)
            return fail(QStringLiteral("the FAT does not cover the file"));
        for (quint32 f : fatAt)
            if (fat[f] != kFatSect)
                return fail(QStringLiteral("FAT sector %1 not marked as one").arg(f));
        for (quint32 d : difatAt)
            if (fat[d] != kDifSect)
                return fail(QStringLiteral("DIFAT sector %1 not marked as one").arg(d));
        // The last FAT sector usually has more entries than the file has sectors. With 9 sectors
        // and one FAT sector, entries 9 to 127 must be free.
        for (std::size_t s = sectors; s < fat.size(); ++s)
            if (fat[s] != kFreeSect)
                return fail(QStringLiteral("FAT entry %1 beyond the file is used").arg(s));

        // Collects the sectors from start in reading order. A start equal to kEndOfChain gives an
        // empty list and succeeds. The seen marks guarantee an end, because no sector is taken
        // twice, and every number collected is below sectors, so sector() on it is not null.
        const auto chain = [&](quint32 start, std::vector<quint32> &out) {
            std::vector<char> seen(sectors, 0);
            for (quint32 s = start; s != kEndOfChain; s = fat[s]) {
                if (s >= sectors || seen[s])
                    return fail(QStringLiteral("a sector chain leaves the file or loops at %1").arg(s));
                seen[s] = 1;
                out.push_back(s);
            }
            return true;
        };
        std::vector<quint32> directory;
        if (!chain(u32(h + 0x30), directory))
            return false;
        const char *workbook = nullptr;
        bool root = false;
        // Entries are read as a flat list of four per sector, without following the tree links
        // between them. If a name occurs twice, the later entry is used.
        for (quint32 d : directory) {
            const char *s = sector(d);
            for (int e = 0; e < 4; ++e) {
                const char *entry = s + 128 * e;
                const int nameBytes = u16(entry + 0x40);
                // The length counts the closing zero character, so "Workbook" has 18 bytes.
                // Entries with a length that cannot be a name, such as unused ones with 0, are
                // passed over without an error.
                if (nameBytes < 2 || nameBytes > 64 || nameBytes % 2)
                    continue;
                QString name;
                for (int i = 0; i < nameBytes / 2 - 1; ++i)
                    name.append(QChar(u16(entry + 2 * i)));
                if (entry[0x42] == 5 && name == u"Root Entry")
                    root = true;
                if (entry[0x42] == 2 && name == u"Workbook")
                    workbook = entry;
            }
        }
        if (!root || !workbook)
            return fail(QStringLiteral("no root entry or no Workbook stream"));
        const quint32 size = u32(workbook + 0x78);
        // A shorter stream would be stored in the mini stream, which this reader does not follow.
        if (size < 4096)
            return fail(QStringLiteral("the Workbook stream is below the mini-stream cut-off"));
        std::vector<quint32> streamSectors;
        if (!chain(u32(workbook + 0x74), streamSectors))
            return false;
        // Rounded up to whole sectors: 4096 bytes need 8 and 4097 need 9. A chain that is longer
        // than needed is refused as well.
        if (streamSectors.size() != (size + 511) / 512)
            return fail(QStringLiteral("the stream's chain has %1 sectors for %2 bytes")
                            .arg(streamSectors.size())
                            .arg(size));
        stream.reserve(qsizetype(streamSectors.size()) * 512);
        for (quint32 s : streamSectors)
            stream.append(sector(s), 512);
        // Cuts the padding of the last sector, so that later bounds checks against stream.size()
        // use the true length.
        stream.truncate(size);
        return true;
    }

    // Only a position in the stream, without a copy of the data, so it is of use only with the
    // stream it was read from.
    struct Record {
        quint16 type;
        qsizetype at; // offset of the data
        int size;
    };

    // Reads the four-byte header at the offset and proves that the data lies inside the stream.
    // Callers can then read up to r.size bytes from r.at without further checks. On failure r may
    // be partly filled.
    bool recordAt(const QByteArray &stream, qsizetype at, Record &r)
    {
        if (at + 4 > stream.size())
            return fail(QStringLiteral("a record header past the stream's end at %1").arg(at));
        r.type = u16(stream.constData() + at);
        r.size = u16(stream.constData() + at + 2);
        r.at = at + 4;
        // 8224 is the largest data size BIFF8 allows for a record; longer content has to go on in
        // CONTINUE records.
        if (r.size > 8224)
            return fail(QStringLiteral("record %1 of %2 bytes").arg(r.type, 0, 16).arg(r.size));
        if (r.at + r.size > stream.size())
            return fail(QStringLiteral("record %1 past the stream's end").arg(r.type, 0, 16));
        return true;
    }

    // Characters of a string whose data may go on in CONTINUE records (each starting with the
    // flags byte again).
    bool stringChars(const QByteArray &stream, const std::vector<Record> &parts, std::size_t &part,
                     qsizetype &p, int count, bool wide, QString &out)
    {
        while (count > 0) {
            const Record &r = parts[part];
            const qsizetype end = r.at + r.size;
            // Checked before taking characters, so a string that ends exactly at the end of a
            // record does not step into the next one. That step is left to sharedStrings(), since
            // a new string there has no extra flags byte.
            if (p == end) {
                if (++part == parts.size())
                    return fail(QStringLiteral("a shared string runs past its records"));
                p = parts[part].at;
                if (parts[part].size < 1)
                    return fail(QStringLiteral("an empty CONTINUE record in a string"));
                const quint8 flags = quint8(stream[p++]);
                if (flags & ~1)
                    return fail(QStringLiteral("continuation flags %1").arg(flags));
                // The width may change in the middle of a string. With 5 characters wanted and 4
                // bytes left in a wide record, 2 are taken here; if the next record has flags 0,
                // the other 3 are read as single bytes.
                wide = flags & 1;
                continue;
            }
            const int unit = wide ? 2 : 1;
            const int take = int(std::min<qsizetype>(count, (end - p) / unit));
            // Happens for a wide string with one byte left in the record. Without this check the
            // loop would never advance.
            if (take == 0)
                return fail(QStringLiteral("a character split between records"));
            for (int i = 0; i < take; ++i)
                out.append(QChar(wide ? u16(stream.constData() + p + 2 * i) : quint8(stream[p + i])));
            p += qsizetype(take) * unit;
            count -= take;
        }
        return true;
    }

    // Reads the strings in index order, with part and p as a common cursor that stringChars()
    // moves on. The first part is the SST record and the others are its CONTINUE records.
    bool sharedStrings(const QByteArray &stream, const std::vector<Record> &parts, QStringList &strings,
                       quint32 &total)
    {
        std::size_t part = 0;
        qsizetype p = parts[0].at;
        if (parts[0].size < 8)
            return fail(QStringLiteral("SST without its counts"));
        total = u32(stream.constData() + p);
        const quint32 unique = u32(stream.constData() + p + 4);
        p += 8;
        for (quint32 i = 0; i < unique; ++i) {
            // A string may begin right at the start of a CONTINUE record. Its own header comes
            // first there, so the cursor goes to the data without skipping a flags byte.
            if (p == parts[part].at + parts[part].size) {
                if (++part == parts.size())
                    return fail(QStringLiteral("SST says %1 strings, has %2").arg(unique).arg(i));
                p = parts[part].at;
            }
            if (parts[part].at + parts[part].size - p < 3)
                return fail(QStringLiteral("a string header split between records"));
            const int count = u16(stream.constData() + p);
            const quint8 flags = quint8(stream[p + 2]);
            p += 3;
            if (flags & ~1)
                return fail(QStringLiteral("string flags %1 (rich text or extended data)").arg(flags));
            QString text;
            if (!stringChars(stream, parts, part, p, count, flags & 1, text))
                return false;
            strings.append(text);
        }
        // The cursor has to stop at the very end of the last part, so surplus bytes and surplus
        // CONTINUE records are both errors.
        if (part + 1 != parts.size() || p != parts[part].at + parts[part].size)
            return fail(QStringLiteral("bytes after the last shared string"));
        return true;
    }

    bool workbook(const QByteArray &stream)
    {
        Record r;
        qsizetype at = 0;
        if (!recordAt(stream, at, r) || r.type != 0x0809 || r.size < 4 ||
            u16(stream.constData() + r.at) != 0x0600 || u16(stream.constData() + r.at + 2) != 0x0005)
            return fail(QStringLiteral("the stream does not start with a workbook BOF"));
        std::vector<std::pair<quint32, QString>> boundSheets;
        std::vector<Record> sst;
        bool inSst = false;
        const char *d = stream.constData();
        for (at = r.at + r.size;;) {
            if (!recordAt(stream, at, r))
                return false;
            at = r.at + r.size;
            // A CONTINUE record belongs to the shared strings only while it directly follows the
            // SST or another such CONTINUE. Any other record in between ends the run.
            const bool continues = inSst && r.type == 0x003C;
            inSst = continues || r.type == 0x00FC;
            if (inSst)
                sst.push_back(r);
            // Tested outside the switch, where a break would leave only the switch and not the
            // loop.
            if (r.type == 0x000A)
                break;
            switch (r.type) {
            case 0x0031: // FONT
                // A record too short to hold a weight still takes its place as -1, so that the
                // positions of later fonts do not shift.
                m_book.fontWeights.append(r.size >= 8 ? u16(d + r.at + 6) : -1);
                break;
            case 0x041E: { // FORMAT
                if (r.size < 5)
                    return fail(QStringLiteral("a short FORMAT record"));
                const int count = u16(d + r.at + 2);
                const bool wide = d[r.at + 4] & 1;
                // The size must match exactly: a code of 4 characters makes 9 bytes when narrow
                // and 13 when wide. This also keeps the loop below inside the record.
                if (5 + count * (wide ? 2 : 1) != r.size)
                    return fail(QStringLiteral("a FORMAT record of the wrong size"));
                QString code;
                for (int i = 0; i < count; ++i)
                    code.append(QChar(wide ? u16(d + r.at + 5 + 2 * i) : quint8(d[r.at + 5 + i])));
                m_book.formats.insert(u16(d + r.at), code);
                break;
            }
            case 0x00E0: // XF
                if (r.size != 20)
                    return fail(QStringLiteral("an XF record of %1 bytes").arg(r.size));
                m_book.xfs.append({u16(d + r.at), u16(d + r.at + 2)});
                break;
            case 0x0085: { // BOUNDSHEET
                if (r.size < 8)
                    return fail(QStringLiteral("a short BOUNDSHEET record"));
                const int count = quint8(d[r.at + 6]);
                const bool wide = d[r.at + 7] & 1;
                if (8 + count * (wide ? 2 : 1) != r.size)
                    return fail(QStringLiteral("a BOUNDSHEET record of the wrong size"));
                QString name;
                for (int i = 0; i < count; ++i)
                    name.append(QChar(wide ? u16(d + r.at + 8 + 2 * i) : quint8(d[r.at + 8 + i])));
                // The first four bytes are the offset of the sheet's BOF in the stream. It is only
                // stored here and checked when the sheet is read.
                boundSheets.push_back({u32(d + r.at), name});
                break;
            }
            default:
                break;
            }
        }
        if (sst.empty())
            return fail(QStringLiteral("no SST record"));
        QStringList strings;
        quint32 total = 0;
        if (!sharedStrings(stream, sst, strings, total))
            return false;
        quint32 references = 0;
        for (const auto &[position, name] : boundSheets) {
            Sheet sheet;
            sheet.name = name;
            at = position;
            if (!recordAt(stream, at, r) || r.type != 0x0809 || r.size < 4 || u16(d + r.at + 2) != 0x0010)
                return fail(QStringLiteral("sheet «%1» does not start with a worksheet BOF").arg(name));
            for (at = r.at + r.size;;) {
                if (!recordAt(stream, at, r))
                    return false;
                at = r.at + r.size;
                if (r.type == 0x000A)
                    break;
                if (r.type == 0x00FD || r.type == 0x0203) {
                    // Row, column and XF take 6 bytes. A 4-byte string index makes 10 and an
                    // 8-byte double makes 14.
                    if (r.size != (r.type == 0x00FD ? 10 : 14))
                        return fail(QStringLiteral("a cell record of %1 bytes").arg(r.size));
                    Cell cell;
                    cell.xf = u16(d + r.at + 4);
                    if (r.type == 0x00FD) {
                        const quint32 index = u32(d + r.at + 6);
                        if (index >= quint32(strings.size()))
                            return fail(QStringLiteral("a cell names shared string %1 of %2")
                                            .arg(index)
                                            .arg(strings.size()));
                        cell.isText = true;
                        cell.text = strings[index];
                        ++references;
                    } else {
                        cell.numberBits = qFromLittleEndian<quint64>(d + r.at + 6);
                    }
                    const int row = u16(d + r.at);
                    const int column = u16(d + r.at + 2);
                    if (sheet.rows[row].contains(column))
                        return fail(QStringLiteral("two cells at %1:%2").arg(row).arg(column));
                    sheet.rows[row].insert(column, cell);
                }
            }
            m_book.sheets.append(sheet);
        }
        // The total in the SST counts uses, not different strings: three cells that share one
        // string count as 3. It is compared after all sheets because it covers the whole workbook.
        if (references != total)
            return fail(
                QStringLiteral("SST counts %1 references, the cells make %2").arg(total).arg(references));
        return true;
    }

    // A reference, so the array must outlive the Walker. The pointers returned by sector() point
    // into it too.
    const QByteArray &m_file;
    Book m_book;
};

} // namespace detail

inline Book read(const QByteArray &file)
{
    return detail::Walker(file).read();
}

} // namespace xlswalk
