#!/usr/bin/python3
"""Reads an .xls workbook with xlrd and prints what it holds, one line per item, for the
office tests to compare with what they wrote.

    xlsread.py FILE            the sheets and their cells
    xlsread.py FILE --records  the records of the Workbook stream that hold the strings and
                               the sheets (type, offset, size, first data byte; for a
                               BOUNDSHEET the sheet's stream position instead)

Lines (fields separated by tabs; tab, newline, carriage return and backslash in texts are
written as \\t, \\n, \\r and \\\\):
    book    <sheet count>  <code page>  <date mode>
    sheet   <name>  <rows>  <columns>
    row     <row>   <cell> <cell> ...      (trailing empty cells left out)
    warning <text>                         (anything xlrd warned about)
A cell is "" when empty, "s:<text>" for a text ("S:" when its font's weight is bold),
"n:<value>|<format>" for a number and
"d:<value>|<format>" for a number whose format is a date format; the value is the shortest
text that reads back to the same double.
"""
import io
import sys

import xlrd
from xlrd import compdoc


def esc(text):
    return (text.replace('\\', '\\\\').replace('\t', '\\t').replace('\n', '\\n')
            .replace('\r', '\\r'))


def cells(path, out):
    log = io.StringIO()
    book = xlrd.open_workbook(path, formatting_info=True, logfile=log, verbosity=0)
    out.write('book\t%d\t%d\t%d\n' % (book.nsheets, book.codepage or 0, book.datemode))
    for sheet in book.sheets():
        out.write('sheet\t%s\t%d\t%d\n' % (esc(sheet.name), sheet.nrows, sheet.ncols))
        for r in range(sheet.nrows):
            row = sheet.row(r)
            parts = []
            for c, cell in enumerate(row):
                if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    parts.append('')
                elif cell.ctype == xlrd.XL_CELL_TEXT:
                    xf = book.xf_list[sheet.cell_xf_index(r, c)]
                    bold = book.font_list[xf.font_index].weight >= 700
                    parts.append(('S:' if bold else 's:') + esc(cell.value))
                elif cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                    xf = book.xf_list[sheet.cell_xf_index(r, c)]
                    fmt = book.format_map[xf.format_key].format_str
                    kind = 'd:' if cell.ctype == xlrd.XL_CELL_DATE else 'n:'
                    parts.append(kind + repr(float(cell.value)) + '|' + esc(fmt))
                else:
                    parts.append('x:' + esc(str(cell.value)))
            while parts and parts[-1] == '':
                parts.pop()
            out.write('row\t%d\t%s\n' % (r, '\t'.join(parts)))
    for line in log.getvalue().splitlines():
        if line.strip():
            out.write('warning\t%s\n' % esc(line))


def records(path, out):
    log = io.StringIO()
    with open(path, 'rb') as f:
        mem = f.read()
    doc = compdoc.CompDoc(mem, logfile=log)
    stream = doc.get_named_stream('Workbook')
    out.write('stream\t%d\n' % len(stream))
    names = {0x0809: 'BOF', 0x000A: 'EOF', 0x0085: 'BOUNDSHEET', 0x00FC: 'SST',
             0x003C: 'CONTINUE', 0x00FF: 'EXTSST', 0x041E: 'FORMAT', 0x0200: 'DIMENSIONS'}
    pos = 0
    biggest = 0
    while pos + 4 <= len(stream):
        rtype = stream[pos] | (stream[pos + 1] << 8)
        size = stream[pos + 2] | (stream[pos + 3] << 8)
        biggest = max(biggest, size)
        if rtype in names:
            first = stream[pos + 4] if size > 0 else -1
            if rtype == 0x0085:
                first = int.from_bytes(stream[pos + 4:pos + 8], 'little')
            out.write('record\t%s\t%d\t%d\t%d\n' % (names[rtype], pos, size, first))
        if rtype == 0 and size == 0:
            break  # the padding after the last sheet
        pos += 4 + size
    out.write('largest\t%d\n' % biggest)
    for line in log.getvalue().splitlines():
        if line.strip():
            out.write('warning\t%s\n' % esc(line))


def main():
    out = io.TextIOWrapper(sys.stdout.buffer, encoding='utf-8', newline='\n')
    if len(sys.argv) > 2 and sys.argv[2] == '--records':
        records(sys.argv[1], out)
    else:
        cells(sys.argv[1], out)
    out.flush()


if __name__ == '__main__':
    main()
