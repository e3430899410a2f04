#!/usr/bin/python3
# Writes the spreadsheet fixtures of the targets-file reader tests.
# Run with Debian's own python3 (python3-openpyxl, python3-xlwt):
#   /usr/bin/python3 tests/data/targets/make_fixtures.py
import os
import zipfile

import openpyxl
import xlwt

here = os.path.dirname(os.path.abspath(__file__))

rows = [
    ["target_id", "target", "sound_file_name", "notes"],
    [17, " cat ", "cat.mp3", 2.5],
    ["a7", "dog", None, None],
    [3, "bird", "nan", "x"],
]

wb = openpyxl.Workbook()
ws = wb.active
for r in rows:
    ws.append(r)
second = wb.create_sheet("other")
second.append(["not", "read"])
wb.save(os.path.join(here, "list.xlsx"))

book = xlwt.Workbook()
sheet = book.add_sheet("targets")
for i, r in enumerate(rows):
    for j, v in enumerate(r):
        if v is not None:
            sheet.write(i, j, v)
book.save(os.path.join(here, "list.xls"))

# A workbook with inline strings, an absolute part path and no shared strings,
# as some tools write it.
parts = {
    "[Content_Types].xml": '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>',
    "_rels/.rels": '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="/book/wb.xml"/>'
    "</Relationships>",
    "book/wb.xml": '<?xml version="1.0"?><x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><x:sheets>'
    '<x:sheet name="S" sheetId="1" r:id="rS"/></x:sheets></x:workbook>',
    "book/_rels/wb.xml.rels": '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/book/sheets/s1.xml"/>'
    "</Relationships>",
    "book/sheets/s1.xml": '<?xml version="1.0"?><x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>'
    '<x:row r="1"><x:c r="A1" t="inlineStr"><x:is><x:t>target</x:t></x:is></x:c><x:c r="B1" t="inlineStr"><x:is><x:t>target_id</x:t></x:is></x:c></x:row>'
    '<x:row r="2"><x:c r="A2" t="inlineStr"><x:is><x:t>moon</x:t></x:is></x:c><x:c r="B2"><x:v>007</x:v></x:c></x:row>'
    '<x:row r="4"><x:c r="B4"><x:v>12</x:v></x:c></x:row>'
    "</x:sheetData></x:worksheet>",
}
with zipfile.ZipFile(os.path.join(here, "inline.xlsx"), "w") as z:
    for name, text in parts.items():
        z.writestr(name, text)
