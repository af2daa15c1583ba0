#!/usr/bin/python3
# Puts a specification heading into a Word or Excel 97-2003 file through LibreOffice, which
# runs headless with a profile of its own and is driven over UNO.
#
#   officestamp.py KIND SOURCE TARGET PROFILE SOFFICE CONNECT_SECONDS  < heading (UTF-8)
#
# KIND "xls": cell B2 of the active sheet gets the heading as text; the book is saved as
# Excel 97-2003. KIND "doc": the heading is put at the start of the text, before what the
# first paragraph holds; the document is saved as Word 97-2003. SOURCE is opened read-only
# and never saved; TARGET is written. PROFILE is an empty folder for LibreOffice's user
# profile, so that an office the user has open is neither reused nor disturbed.
#
# Exit codes: 0 done; 2 python3-uno is missing; 3 LibreOffice could not be started or
# reached; 4 SOURCE is not a document of KIND; 1 anything else. Failures write one line to
# standard error. Everything this script starts runs in its caller's process group, which the
# caller ends when the script overruns its time.

import os
import signal
import struct
import subprocess
import sys
import time

EXIT_NO_UNO = 2
EXIT_NO_OFFICE = 3
EXIT_WRONG_KIND = 4

FILTERS = {"xls": "MS Excel 97", "doc": "MS Word 97"}
SERVICES = {"xls": "com.sun.star.sheet.SpreadsheetDocument", "doc": "com.sun.star.text.TextDocument"}


class Failure(Exception):
    def __init__(self, code, text):
        super().__init__(text)
        self.code = code


def prop(name, value):
    from com.sun.star.beans import PropertyValue

    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def connect(uno, pipe, office, seconds):
    from com.sun.star.connection import NoConnectException

    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    deadline = time.monotonic() + seconds
    while True:
        try:
            return resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
        except NoConnectException:
            if office.poll() is not None:
                raise Failure(EXIT_NO_OFFICE, "LibreOffice ended before it could be reached (%d)" % office.returncode)
            if time.monotonic() > deadline:
                raise Failure(EXIT_NO_OFFICE, "LibreOffice did not answer in %d s" % seconds)
            time.sleep(0.1)


def stored_active_sheet(context, url):
    """The index of the active sheet that an Excel 97-2003 book stores (itabCur of its WINDOW1
    record); None for any other file. A book opened hidden does not get its view settings, so
    its controller shows the first sheet."""
    try:
        smgr = context.ServiceManager
        stream = smgr.createInstanceWithContext("com.sun.star.ucb.SimpleFileAccess", context).openFileRead(url)
        storage = smgr.createInstanceWithArgumentsAndContext("com.sun.star.embed.OLESimpleStorage",
                                                            (stream, True), context)
        name = next((n for n in ("Workbook", "Book") if storage.hasByName(n)), None)
        if name is None:
            return None
        book = storage.getByName(name)
        data = bytearray()
        while len(data) < (1 << 26):
            n, chunk = book.readBytes(None, 65536)
            if n == 0:
                break
            data += chunk.value
    except Exception:
        return None
    pos = 0
    while pos + 4 <= len(data):
        kind, length = struct.unpack_from("<HH", data, pos)
        if kind == 0x003D and length >= 12:  # WINDOW1
            return struct.unpack_from("<H", data, pos + 4 + 10)[0]
        if kind == 0x000A:  # EOF of the workbook globals
            return None
        pos += 4 + length
    return None


def stamp_book(doc, heading, active):
    sheets = doc.getSheets()
    if active is not None and active < sheets.getCount():
        sheet = sheets.getByIndex(active)
    else:
        controller = doc.getCurrentController()
        sheet = controller.getActiveSheet() if controller is not None else None
        if sheet is None:
            sheet = sheets.getByIndex(0)
    sheet.getCellByPosition(1, 1).setString(heading)


def stamp_text(doc, heading):
    controller = doc.getCurrentController()
    cursor = controller.getViewCursor() if controller is not None else None
    if cursor is not None:
        # Where Word's selection stands on opening: the start of the document (the first cell
        # when the document starts with a table).
        cursor.gotoStart(False)
        cursor.getText().insertString(cursor.getStart(), heading, False)
    else:
        text = doc.getText()
        text.insertString(text.getStart(), heading, False)


def run(kind, source, target, profile, soffice, seconds, heading):
    try:
        import uno
    except ImportError:
        raise Failure(EXIT_NO_UNO, "python3-uno is not installed")
    pipe = "vaskrel_%d_%s" % (os.getpid(), os.urandom(6).hex())
    command = [
        soffice, "--headless", "--invisible", "--nologo", "--norestore", "--nodefault", "--nolockcheck",
        "--nofirststartwizard", "-env:UserInstallation=" + uno.systemPathToFileUrl(profile),
        "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % pipe,
    ]
    try:
        office = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
    except OSError as e:
        raise Failure(EXIT_NO_OFFICE, "LibreOffice could not be started: %s" % e)
    desktop = None
    try:
        context = connect(uno, pipe, office, seconds)
        desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
        # Read-only, hidden, no macros run and no links updated.
        doc = desktop.loadComponentFromURL(
            uno.systemPathToFileUrl(source), "_blank", 0,
            (prop("Hidden", True), prop("ReadOnly", True), prop("MacroExecutionMode", 0),
             prop("UpdateDocMode", 0)))
        if doc is None or not doc.supportsService(SERVICES[kind]):
            if doc is not None:
                doc.close(True)
            raise Failure(EXIT_WRONG_KIND, "not a document of kind %s" % kind)
        try:
            if kind == "xls":
                stamp_book(doc, heading, stored_active_sheet(context, uno.systemPathToFileUrl(source)))
            else:
                stamp_text(doc, heading)
            doc.storeToURL(uno.systemPathToFileUrl(target), (prop("FilterName", FILTERS[kind]),))
        finally:
            doc.close(True)
    except Failure:
        raise
    except Exception as e:  # UNO exceptions: a file LibreOffice cannot read or write
        name = type(e).__name__
        if name == "IllegalArgumentException":
            raise Failure(EXIT_WRONG_KIND, "LibreOffice cannot open the file: %s" % e)
        raise Failure(1, "%s: %s" % (name, e))
    finally:
        stop(office, desktop)


def stop(office, desktop):
    if desktop is not None:
        try:
            desktop.terminate()
        except Exception:
            pass  # the bridge goes down with the office
    try:
        office.wait(timeout=10)
        return
    except subprocess.TimeoutExpired:
        pass
    # The office did not end: everything of the group but this script gets a SIGTERM.
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    try:
        os.killpg(0, signal.SIGTERM)
    except OSError:
        office.kill()
    try:
        office.wait(timeout=5)
    except subprocess.TimeoutExpired:
        office.kill()


def main():
    if len(sys.argv) != 7 or sys.argv[1] not in FILTERS:
        sys.stderr.write("usage: officestamp.py xls|doc SOURCE TARGET PROFILE SOFFICE CONNECT_SECONDS\n")
        return 1
    kind, source, target, profile, soffice = sys.argv[1:6]
    heading = sys.stdin.buffer.read().decode("utf-8")
    try:
        run(kind, source, target, profile, soffice, float(sys.argv[6]), heading)
    except Failure as f:
        sys.stderr.write(str(f) + "\n")
        return f.code
    if not os.path.isfile(target):
        sys.stderr.write("LibreOffice wrote no file\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
