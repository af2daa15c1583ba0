// Word and Excel 97-2003 fixtures made by LibreOffice from flat OpenDocument texts, and the
// ways the tests read stamped files back (xlrd for books, LibreOffice's text export for
// documents). LibreOffice runs with a profile of its own in the folder given.
#pragma once

#include "xlsxfixture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

// Two sheets, "Первый" and "Второй", the second one active (activeTab 1): A1 and B2 filled on
// both, C3 on the second, B2 of the second a number.
inline QByteArray twoSheetBookXlsx()
{
    const QByteArray decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    const QByteArray main = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const auto text = [](const char *ref, const QByteArray &value) {
        return "<c r=\"" + QByteArray(ref) + "\" t=\"inlineStr\"><is><t>" + value + "</t></is></c>";
    };
    return zipOf({
        {"[Content_Types].xml",
         decl + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Default Extension=\"rels\" "
                "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                "<Override PartName=\"/xl/workbook.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                "<Override PartName=\"/xl/worksheets/sheet2.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                "</Types>"},
        {"_rels/.rels",
         decl +
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"" +
             rel +
             "/officeDocument\" Target=\"xl/workbook.xml\"/>"
             "</Relationships>"},
        {"xl/workbook.xml", decl + "<workbook " + main + " xmlns:r=\"" + rel +
                                "\"><bookViews><workbookView activeTab=\"1\"/></bookViews><sheets>"
                                "<sheet name=\"Первый\" sheetId=\"1\" r:id=\"rId1\"/>"
                                "<sheet name=\"Второй\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         decl +
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"" +
             rel +
             "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
             "<Relationship Id=\"rId2\" Type=\"" +
             rel +
             "/worksheet\" Target=\"worksheets/sheet2.xml\"/>"
             "</Relationships>"},
        {"xl/worksheets/sheet1.xml", decl + "<worksheet " + main + "><sheetData><row r=\"1\">" +
                                         text("A1", "Первый лист") + "</row><row r=\"2\">" +
                                         text("B2", "не трогать") + "</row></sheetData></worksheet>"},
        {"xl/worksheets/sheet2.xml", decl + "<worksheet " + main + "><sheetData><row r=\"1\">" +
                                         text("A1", "Второй лист") +
                                         "</row><row r=\"2\"><c r=\"B2\"><v>42</v></c></row><row r=\"3\">" +
                                         text("C3", "ниже") + "</row></sheetData></worksheet>"},
    });
}

// Two paragraphs, "Первый абзац" and "Второй абзац".
inline QByteArray twoParagraphFodt()
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:body>
  <office:text>
   <text:p>Первый абзац</text:p>
   <text:p>Второй абзац</text:p>
  </office:text>
 </office:body>
</office:document>
)";
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// LibreOffice run once from the command line with the profile in `work`; its standard output.
inline QByteArray runOffice(const QString &soffice, const QString &work, const QStringList &arguments)
{
    QProcess office;
    office.setWorkingDirectory(work);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), work);
    office.setProcessEnvironment(environment);
    office.start(soffice,
                 QStringList{QStringLiteral("--headless"), QStringLiteral("--norestore"),
                             QStringLiteral("-env:UserInstallation=") +
                                 QUrl::fromLocalFile(work + QStringLiteral("/lo-profile")).toString()} +
                     arguments);
    if (!office.waitForFinished(180000) || office.exitCode() != 0)
        return {};
    return office.readAllStandardOutput();
}

// The cells A1, B2 and C3 of every sheet of an Excel 97-2003 book as xlrd reads them
// ({"sheets": [{"name": …, "A1": …, "B2": …, "C3": …}, …]}); empty when it cannot.
inline QJsonObject xlsCells(const QString &path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral(R"(import json, sys, xlrd
b = xlrd.open_workbook(sys.argv[1])
def cell(s, r, c):
    return s.cell_value(r, c) if r < s.nrows and c < s.ncols else None
print(json.dumps({"sheets": [{"name": s.name, "A1": cell(s, 0, 0), "B2": cell(s, 1, 1), "C3": cell(s, 2, 2)}
                             for s in b.sheets()]}))
)"),
                  path});
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}
