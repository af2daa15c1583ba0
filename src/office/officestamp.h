#pragma once

#include "xlsxstamp.h"

#include <QByteArray>
#include <QString>

namespace office {

// What is stamped through LibreOffice.
enum class OfficeDocument {
    Xls, // an Excel 97-2003 book: the heading in cell B2 of the active sheet
    Doc, // a Word 97-2003 document: the heading at the start of the text
};

// The programs that stamp through LibreOffice: the system's Python 3 with its UNO module
// (python3-uno), LibreOffice itself and the script that drives it (officestamp.py).
struct OfficeTools {
    QString python;
    QString soffice;
    QString script;
    // How long one file may take, LibreOffice's start included.
    int timeoutMs = 60000;

    // The tools of this machine: /usr/bin/python3 (a python3 on PATH may lack the UNO module),
    // soffice on PATH or in /usr/lib/libreoffice/program, the script in share/vaskrel beside
    // the program's folder, else in the source tree the program was built from. A tool that
    // is not found is left empty.
    static OfficeTools found();
};

// The user's text when LibreOffice or its UNO module is missing.
QString officeMissingMessage();

// The file at `sourcePath` stamped with `heading` by LibreOffice, started headless with a
// profile of its own for this file alone, and saved in the same format; returns the bytes
// of the stamped copy. The source is copied first and never opened itself; the copy, the
// stamped file and the profile are removed whatever happens. LibreOffice is ended when it
// overruns tools.timeoutMs. Throws StampError with the user's text.
QByteArray stampWithOffice(OfficeDocument kind, const QString &sourcePath, const QString &heading,
                           const OfficeTools &tools = OfficeTools::found());

} // namespace office
