#!/usr/bin/env python3
"""Makes the benchmark workbooks from generated text: an xlsx with shared strings and the sheet's
extent declared (as office applications write them), an xlsx with inline strings and no extent (as
many libraries write them) and an ods.

    make_workbooks.py TEXT_FILE OUT_PREFIX

TEXT_FILE holds one row per line, cells separated by TAB (bench/gen-text writes such text). Rows
past a sheet's 1,048,576 go on in a further sheet, as a spreadsheet application would need them.
Writes OUT_PREFIX-shared.xlsx, OUT_PREFIX-inline.xlsx and OUT_PREFIX.ods. The xls comes from
LibreOffice converting the shared-string xlsx (see run.sh).
"""
import sys
import zipfile
from xml.sax.saxutils import escape


class _Part:
    """Collects a part's bytes, then writes it into the zip in one piece."""

    def __init__(self, zip_file, name):
        self.zip_file, self.name, self.chunks = zip_file, name, []

    def write(self, data):
        self.chunks.append(data)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if exc[0] is None:
            self.zip_file.writestr(self.name, b"".join(self.chunks))


def column_name(index):
    name = ""
    index += 1
    while index:
        index, rem = divmod(index - 1, 26)
        name = chr(65 + rem) + name
    return name


CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
%s</Types>"""
SHEET_TYPE = '<Override PartName="/xl/worksheets/sheet%d.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>\n'
SST_TYPE = '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>\n'
ROOT_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>"""
WORKBOOK = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets>%s</sheets></workbook>"""
SHEET_ENTRY = '<sheet name="%s" sheetId="%d" r:id="rId%d"/>'
WORKBOOK_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
%s</Relationships>"""
SHEET_REL = '<Relationship Id="rId%d" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet%d.xml"/>\n'
SST_REL = '<Relationship Id="rIdSst" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>\n'
MAX_ROWS = 1048576


def sheets_of(rows):
    """The rows split into sheets of at most MAX_ROWS, each with its name."""
    chunks = [rows[i:i + MAX_ROWS] for i in range(0, len(rows), MAX_ROWS)] or [[]]
    return [("Answers" if n == 0 else "Answers %d" % (n + 1), chunk) for n, chunk in enumerate(chunks)]


def write_xlsx(rows, path, shared):
    strings, index = [], {}
    sheets = sheets_of(rows)
    numbers = range(1, len(sheets) + 1)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES % ("".join(SHEET_TYPE % n for n in numbers) +
                                                          (SST_TYPE if shared else "")))
        z.writestr("_rels/.rels", ROOT_RELS)
        z.writestr("xl/workbook.xml", WORKBOOK % "".join(
            SHEET_ENTRY % (name, n, n) for n, (name, _) in zip(numbers, sheets)))
        z.writestr("xl/_rels/workbook.xml.rels", WORKBOOK_RELS % ("".join(SHEET_REL % (n, n) for n in numbers) +
                                                                 (SST_REL if shared else "")))
        for n, (_, sheet_rows) in zip(numbers, sheets):
            # Parts are built in memory and stored with their sizes known: some readers refuse the
            # zip64 data descriptors that streamed entries get.
            with _Part(z, "xl/worksheets/sheet%d.xml" % n) as f:
                f.write(b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                        b'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">')
                if shared and sheet_rows:
                    # Office applications declare the sheet's extent before its rows; the libraries
                    # that write inline strings often leave it out.
                    columns = max(len(cells) for cells in sheet_rows)
                    f.write(('<dimension ref="A1:%s%d"/>' % (column_name(columns - 1), len(sheet_rows))).encode())
                f.write(b"<sheetData>")
                for r, cells in enumerate(sheet_rows, start=1):
                    parts = ['<row r="%d">' % r]
                    for c, text in enumerate(cells):
                        ref = "%s%d" % (column_name(c), r)
                        if shared:
                            i = index.get(text)
                            if i is None:
                                i = index[text] = len(strings)
                                strings.append(text)
                            parts.append('<c r="%s" t="s"><v>%d</v></c>' % (ref, i))
                        else:
                            parts.append('<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, escape(text)))
                    parts.append("</row>")
                    f.write("".join(parts).encode("utf-8"))
                f.write(b"</sheetData></worksheet>")
        if shared:
            with _Part(z, "xl/sharedStrings.xml") as f:
                f.write(('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                         '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">'
                         % (len(strings), len(strings))).encode("utf-8"))
                for s in strings:
                    f.write(("<si><t>%s</t></si>" % escape(s)).encode("utf-8"))
                f.write(b"</sst>")


ODS_MANIFEST = """<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>
<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
</manifest:manifest>"""


def write_ods(rows, path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.spreadsheet",
                   compress_type=zipfile.ZIP_STORED)
        z.writestr("META-INF/manifest.xml", ODS_MANIFEST)
        with _Part(z, "content.xml") as f:
            f.write(b'<?xml version="1.0" encoding="UTF-8"?>\n'
                    b'<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
                    b'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
                    b'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2">'
                    b'<office:body><office:spreadsheet>')
            for name, sheet_rows in sheets_of(rows):
                f.write(('<table:table table:name="%s">' % name).encode())
                for cells in sheet_rows:
                    parts = ["<table:table-row>"]
                    for text in cells:
                        parts.append('<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>'
                                     % escape(text))
                    parts.append("</table:table-row>")
                    f.write("".join(parts).encode("utf-8"))
                f.write(b"</table:table>")
            f.write(b"</office:spreadsheet></office:body></office:document-content>")


def main():
    text_file, prefix = sys.argv[1], sys.argv[2]
    with open(text_file, encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f]
    write_xlsx(rows, prefix + "-shared.xlsx", shared=True)
    write_xlsx(rows, prefix + "-inline.xlsx", shared=False)
    write_ods(rows, prefix + ".ods")


if __name__ == "__main__":
    main()
