#!/usr/bin/env python3
"""Writes the program's default Excel templates into resources/templates/xlsx/.

Only the standard library is used: each workbook is a small OOXML package
written by hand (shared strings, styles, merged cells, page setup). The
output is byte for byte the same on every run, so the committed files change
only when this script does.

    scripts/xlsx_templates.py            # writes the templates
    scripts/xlsx_templates.py --check    # exits 1 when a committed file differs
"""

import io
import sys
import zipfile
from pathlib import Path
from xml.sax.saxutils import escape

OUT = Path(__file__).resolve().parent.parent / "resources" / "templates" / "xlsx"

# --- Styles -----------------------------------------------------------------

FONT = "Arial"
CURRENCY = '#,##0.00\\ "€"'

# name: (bold, size, italic, grey)
FONTS = {
    "normal": (False, 10, False, False),
    "bold": (True, 10, False, False),
    "title": (True, 16, False, False),
    "subtitle": (True, 12, False, False),
    "small": (False, 8, False, True),
}
FILLS = ["none", "gray125", "header"]
BORDERS = ["none", "bottomThin", "bottomHair", "topThin"]

# name: (numFmtId, font, fill, border, horizontal, vertical, wrap)
STYLES = {
    "default": (0, "normal", "none", "none", None, None, False),
    "bold": (0, "bold", "none", "none", None, None, False),
    "title": (0, "title", "none", "none", None, None, False),
    "subtitle": (0, "subtitle", "none", "none", None, None, False),
    "small": (0, "small", "none", "none", None, None, False),
    "right": (0, "normal", "none", "none", "right", None, False),
    "left": (0, "normal", "none", "none", "left", None, False),
    "wrap": (0, "normal", "none", "none", "left", "top", True),
    "money": (164, "normal", "none", "none", "left", None, False),
    "moneyBold": (164, "bold", "none", "none", "left", None, False),
    "header": (0, "bold", "header", "bottomThin", "left", "center", True),
    "headerRight": (0, "bold", "header", "bottomThin", "right", "center", True),
    "row": (0, "normal", "none", "none", "left", "top", True),
    "rowCenter": (1, "normal", "none", "none", "center", "top", False),
    "rowRight": (0, "normal", "none", "none", "right", "top", False),
    "rowMoney": (164, "normal", "none", "none", "right", "top", False),
    "rowNumber": (2, "normal", "none", "none", "right", "top", False),
    "qr": (0, "normal", "none", "none", "center", "center", False),
    "signature": (0, "normal", "none", "topThin", None, None, False),
}
STYLE_INDEX = {name: i for i, name in enumerate(STYLES)}


def styles_xml():
    fonts = "".join(
        "<font>%s%s<sz val=\"%d\"/><color %s/><name val=\"%s\"/><family val=\"2\"/></font>"
        % ("<b/>" if b else "", "<i/>" if i else "", size, 'rgb="FF666666"' if grey else 'rgb="FF000000"', FONT)
        for (b, size, i, grey) in FONTS.values()
    )
    fills = (
        '<fill><patternFill patternType="none"/></fill>'
        '<fill><patternFill patternType="gray125"/></fill>'
        '<fill><patternFill patternType="solid"><fgColor rgb="FFE7E6E6"/><bgColor indexed="64"/></patternFill></fill>'
    )

    def border(kind):
        parts = {"left": "", "right": "", "top": "", "bottom": ""}
        if kind == "bottomThin":
            parts["bottom"] = ' style="thin"'
        elif kind == "bottomHair":
            parts["bottom"] = ' style="hair"'
        elif kind == "topThin":
            parts["top"] = ' style="thin"'
        out = "<border>"
        for side in ("left", "right", "top", "bottom"):
            if parts[side]:
                out += '<%s%s><color indexed="64"/></%s>' % (side, parts[side], side)
            else:
                out += "<%s/>" % side
        return out + "<diagonal/></border>"

    borders = "".join(border(b) for b in BORDERS)
    font_ids = {name: i for i, name in enumerate(FONTS)}
    xfs = ""
    for (fmt, font, fill, brd, horizontal, vertical, wrap) in STYLES.values():
        attrs = 'numFmtId="%d" fontId="%d" fillId="%d" borderId="%d" xfId="0"' % (
            fmt, font_ids[font], FILLS.index(fill), BORDERS.index(brd))
        if fmt:
            attrs += ' applyNumberFormat="1"'
        if font != "normal":
            attrs += ' applyFont="1"'
        if fill != "none":
            attrs += ' applyFill="1"'
        if brd != "none":
            attrs += ' applyBorder="1"'
        align = ""
        if horizontal or vertical or wrap:
            attrs += ' applyAlignment="1"'
            align = "<alignment%s%s%s/>" % (
                ' horizontal="%s"' % horizontal if horizontal else "",
                ' vertical="%s"' % vertical if vertical else "",
                ' wrapText="1"' if wrap else "")
        xfs += "<xf %s>%s</xf>" % (attrs, align) if align else "<xf %s/>" % attrs
    return (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
        '<numFmts count="1"><numFmt numFmtId="164" formatCode="%s"/></numFmts>'
        '<fonts count="%d">%s</fonts><fills count="3">%s</fills><borders count="%d">%s</borders>'
        '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
        '<cellXfs count="%d">%s</cellXfs>'
        '<cellStyles count="1"><cellStyle name="Standard" xfId="0" builtinId="0"/></cellStyles>'
        '<dxfs count="0"/><tableStyles count="0" defaultTableStyle="TableStyleMedium2" defaultPivotStyle="PivotStyleLight16"/>'
        "</styleSheet>"
        % (escape(CURRENCY, {'"': "&quot;"}), len(FONTS), fonts, fills, len(BORDERS), borders, len(STYLES), xfs)
    )


# --- Sheets -----------------------------------------------------------------

def col_letters(n):
    out = ""
    while n:
        n, r = divmod(n - 1, 26)
        out = chr(65 + r) + out
    return out


def col_number(letters):
    n = 0
    for ch in letters:
        n = n * 26 + ord(ch) - 64
    return n


def split_ref(ref):
    i = 0
    while ref[i].isalpha():
        i += 1
    return col_number(ref[:i]), int(ref[i:])


class Sheet:
    def __init__(self, name, widths, landscape=False, one_page=False, fit_width=True):
        self.name = name
        self.one_page = one_page
        self.fit_width = fit_width
        self.widths = widths  # {"A": 12, ...}
        self.landscape = landscape
        self.cells = {}  # (row, col) -> (value, style)
        self.merges = []
        self.heights = {}

    def put(self, ref, value, style="default"):
        col, row = split_ref(ref)
        self.cells[(row, col)] = (value, style)

    def style(self, ref, style):
        col, row = split_ref(ref)
        value = self.cells.get((row, col), (None, style))[0]
        self.cells[(row, col)] = (value, style)

    def merge(self, ref, value=None, style="default"):
        first, last = ref.split(":")
        c1, r1 = split_ref(first)
        c2, r2 = split_ref(last)
        for r in range(r1, r2 + 1):
            for c in range(c1, c2 + 1):
                if (r, c) not in self.cells:
                    self.cells[(r, c)] = (None, style)
        if value is not None:
            self.put(first, value, style)
        self.merges.append(ref)

    def table(self, row, columns, body_rows):
        """columns: list of (col letter, header, marker, body style)."""
        for col, header, marker, body in columns:
            self.put("%s%d" % (col, row), header, "headerRight" if body in ("rowMoney", "rowNumber", "rowRight") else "header")
            self.put("%s%d" % (col, row + 1), marker, body)
            for r in range(row + 2, row + 2 + body_rows):
                self.put("%s%d" % (col, r), None, body)

    def xml(self, strings):
        rows = {}
        for (r, c), cell in self.cells.items():
            rows.setdefault(r, {})[c] = cell
        max_row = max(rows)
        max_col = max(c for (_, c) in self.cells)
        out = io.StringIO()
        out.write('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n')
        out.write('<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
                  'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">')
        out.write('<sheetPr><pageSetUpPr fitToPage="%d"/></sheetPr>' % (1 if self.fit_width else 0))
        out.write('<dimension ref="A1:%s%d"/>' % (col_letters(max_col), max_row))
        out.write('<sheetViews><sheetView workbookViewId="0" showGridLines="0"/></sheetViews>')
        out.write('<sheetFormatPr defaultRowHeight="13.2"/>')
        out.write("<cols>")
        for letters, width in sorted(self.widths.items(), key=lambda kv: col_number(kv[0])):
            n = col_number(letters)
            out.write('<col min="%d" max="%d" width="%s" customWidth="1"/>' % (n, n, width))
        out.write("</cols><sheetData>")
        for r in sorted(rows):
            height = self.heights.get(r)
            out.write('<row r="%d"%s>' % (r, ' ht="%s" customHeight="1"' % height if height else ""))
            for c in sorted(rows[r]):
                value, style = rows[r][c]
                ref = "%s%d" % (col_letters(c), r)
                s = STYLE_INDEX[style]
                if value is None:
                    out.write('<c r="%s" s="%d"/>' % (ref, s))
                elif isinstance(value, str) and value.startswith("="):
                    out.write('<c r="%s" s="%d"><f>%s</f></c>' % (ref, s, escape(value[1:])))
                elif isinstance(value, (int, float)):
                    out.write('<c r="%s" s="%d"><v>%s</v></c>' % (ref, s, value))
                else:
                    if value not in strings:
                        strings[value] = len(strings)
                    out.write('<c r="%s" s="%d" t="s"><v>%d</v></c>' % (ref, s, strings[value]))
            out.write("</row>")
        out.write("</sheetData>")
        if self.merges:
            out.write('<mergeCells count="%d">' % len(self.merges))
            for m in self.merges:
                out.write('<mergeCell ref="%s"/>' % m)
            out.write("</mergeCells>")
        out.write('<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>')
        out.write('<pageSetup paperSize="9" orientation="%s" fitToWidth="1" fitToHeight="%d"/>'
                  % ("landscape" if self.landscape else "portrait", 1 if self.one_page else 0))
        out.write("</worksheet>")
        return out.getvalue()


def workbook_bytes(sheet, title):
    strings = {}
    sheet_xml = sheet.xml(strings)
    sst = io.StringIO()
    sst.write('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n')
    sst.write('<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">'
              % (len(strings), len(strings)))
    for text in sorted(strings, key=strings.get):
        sst.write('<si><t xml:space="preserve">%s</t></si>' % escape(text))
    sst.write("</sst>")
    files = [
        ("[Content_Types].xml",
         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
         '<Default Extension="xml" ContentType="application/xml"/>'
         '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
         '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
         '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
         '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
         '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>'
         '<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>'
         "</Types>"),
        ("_rels/.rels",
         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
         '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
         '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>'
         '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>'
         "</Relationships>"),
        ("docProps/core.xml",
         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
         'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" '
         'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
         "<dc:title>%s</dc:title><dc:creator>Sorvalin</dc:creator></cp:coreProperties>" % escape(title)),
        ("docProps/app.xml",
         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">'
         "<Application>Sorvalin</Application></Properties>"),
        ("xl/workbook.xml",
         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
         'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
         '<bookViews><workbookView/></bookViews>'
         '<sheets><sheet name="%s" sheetId="1" r:id="rId1"/></sheets>'
         "</workbook>" % escape(sheet.name, {'"': "&quot;"})),
        ("xl/_rels/workbook.xml.rels",
         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
         '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
         '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>'
         '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>'
         "</Relationships>"),
        ("xl/styles.xml", styles_xml()),
        ("xl/sharedStrings.xml", sst.getvalue()),
        ("xl/worksheets/sheet1.xml", sheet_xml),
    ]
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in files:
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, text.encode("utf-8"))
    return buffer.getvalue()


# --- The templates ----------------------------------------------------------

BODY_ROWS = 40  # styled empty rows below each marker


def practitioner(sheet):
    sheet.put("A1", "{TherapeutName}", "subtitle")
    sheet.put("A2", "{TherapeutProfession}")
    sheet.put("A3", "{Psychotherapiemethode}")
    sheet.put("A4", "{TherapeutAdresse1}")
    sheet.put("A5", "{TherapeutAdresse2}")


def recipient(sheet):
    sheet.put("A7", "{Person1Name}", "bold")
    sheet.put("A8", "{Person1Adresse1}")
    sheet.put("A9", "{Person1Adresse2}")
    sheet.put("A10", "{Person1Adresse3}")


def invoice(vat):
    if vat:
        widths = {"A": 11, "B": 6, "C": 19, "D": 7.5, "E": 10, "F": 9.5, "G": 9, "H": 10.14, "I": 10.14}
        last, qr = "I", "H14:I21"
    else:
        widths = {"A": 11, "B": 6, "C": 30, "D": 8, "E": 10.14, "F": 10.14}
        last, qr = "F", "E14:F21"
    # A bill has at most ten sessions: the invoice is one page.
    s = Sheet("Rechnung", widths, one_page=True)
    practitioner(s)
    recipient(s)
    s.merge("D10:%s10" % last, "{TherapeutAdresse2}, am {Datum}", "right")
    s.put("A12", "Rechnung {RefNr}", "title")
    s.heights[12] = 21
    for r in range(14, 22):
        s.heights[r] = 14.2
    s.merge("A14:B14", "Gesamtdauer")
    s.put("C14", "{GesamtDauer}", "left")
    s.merge("A15:B15", "Kilometer")
    s.put("C15", "{SessionsGesamtKM}", "left")
    s.merge("A16:B16", "Fahrtkosten")
    s.put("C16", "{SessionsGesamtKMKosten}", "money")
    row = 17
    if vat:
        s.merge("A17:B17", "MwSt-Anteil")
        s.put("C17", "{MwStProzent}", "left")
        s.merge("A18:B18", "MwSt gesamt")
        s.put("C18", "{MwStGesamt}", "money")
        row = 19
    s.merge("A%d:B%d" % (row, row), "Rechnungsbetrag", "bold")
    s.put("C%d" % row, "{GesamtKosten}", "moneyBold")
    row += 1
    if not vat:
        s.merge("A%d:D%d" % (row, row), "{UstGesetz}", "small")
        row += 1
    s.merge("A%d:D%d" % (row, row), "Zahlbar bis {DatumErwuenschteZahlung}")
    row += 1
    s.merge("A%d:D%d" % (row, row), "{Zahlungsartinformation}")
    row += 1
    # The bank data (often two lines) below the payment code, across the page.
    row = max(row, 22)
    s.merge("A%d:B%d" % (row, row), "Bankverbindung:")
    s.merge("C%d:%s%d" % (row, last, row + 1), "{TherapeutBankDaten}", "wrap")
    row += 2
    s.merge("A%d:%s%d" % (row, last, row + 1), "{Notiz}", "wrap")
    s.merge(qr, "{QRCode}", "qr")

    table = row + 3
    columns = [("A", "Datum", "{DatumStart}", "row"),
               ("B", "Nr.", "{SessionNummerStart}", "rowCenter"),
               ("C", "Leistung", "{DienstleistungStart}", "row"),
               ("D", "Dauer", "{DauerStart}", "rowRight")]
    if vat:
        columns += [("E", "Netto", "{EinzelpreisNettoStart}", "rowMoney"),
                    ("F", "MwSt %", "{MwStProzentStart}", "rowRight"),
                    ("G", "MwSt", "{MwStStart}", "rowMoney"),
                    ("H", "Brutto", "{EinzelpreisBruttoStart}", "rowMoney"),
                    ("I", "Gesamt", "{GesamtkostenStart}", "rowMoney")]
    else:
        columns += [("E", "Einzelpreis", "{EinzelpreisStart}", "rowMoney"),
                    ("F", "Gesamt", "{GesamtkostenStart}", "rowMoney")]
    s.table(table, columns, BODY_ROWS)
    return s


def shortprotocol():
    widths = {"A": 10.5, "B": 10, "C": 18, "D": 16, "E": 7, "F": 9, "G": 16}
    # A column for every short-protocol box a session can have: the settings
    # hold ten short-protocol headers.
    boxes = 10
    for n in range(boxes):
        widths[col_letters(8 + n)] = 20
    s = Sheet("Kurzprotokoll", widths, landscape=True)
    s.put("A1", "Kurzprotokoll", "title")
    s.put("A2", "{TherapeutName}")
    s.put("A3", "Erstellt am {Datum}")
    columns = [("A", "Datum", "{SessionDatum}", "row"),
               ("B", "Code", "{SessionKlientCodeName}", "row"),
               ("C", "Name", "{SessionKlientEchterName}", "row"),
               ("D", "Session", "{SessionName}", "row"),
               ("E", "Dauer", "{SessionDauer}", "rowRight"),
               ("F", "Summe Dauer", "{GesamtDauer}", "rowRight"),
               ("G", "Dienstleistung", "{SessionDienstleistung}", "row")]
    for n in range(1, boxes + 1):
        columns.append((col_letters(7 + n), "{KUeberschrift%d}" % n, "{Kurzprotokoll%d}" % n, "row"))
    s.table(5, columns, BODY_ROWS)
    return s


def longprotocol():
    s = Sheet("Langprotokoll", {"A": 16, "B": 44, "C": 2, "D": 44})
    s.put("A1", "Langprotokoll", "title")
    s.put("A2", "{TherapeutName}")
    s.put("A4", "Klient/in", "bold")
    s.put("B4", "{KlientName}")
    s.put("A5", "Geburtsdatum", "bold")
    s.put("B5", "{KlientGeburtsdatum}", "left")
    s.put("A6", "Session", "bold")
    s.put("B6", "{SessionName}")
    s.put("A7", "Datum", "bold")
    s.put("B7", "{SessionDatum}", "left")
    s.put("A8", "Dauer", "bold")
    s.put("B8", "{SessionDauer}", "left")
    s.put("A9", "Dienstleistung", "bold")
    s.put("B9", "{SessionDienstleistung}")
    s.merge("A11:B11", "Kurzprotokoll", "header")
    s.put("D11", "Langprotokoll", "header")
    s.merge("A12:B12", "{SessionProtokolleStart1}", "row")
    s.put("D12", "{SessionProtokolleStart2}", "row")
    for r in range(13, 13 + BODY_ROWS):
        s.merge("A%d:B%d" % (r, r), None, "row")
        s.put("D%d" % r, None, "row")
    return s


def proof():
    s = Sheet("Bestätigung", {"A": 18, "B": 30, "C": 13, "D": 24})
    practitioner(s)
    s.put("A7", "Bestätigung", "title")
    s.heights[7] = 21
    s.merge("A9:D11", "{Bestaetigungssatz}", "wrap")
    for r, (label, value, style) in enumerate([
            ("Erstes Treffen", "{ErstesTreffen}", "left"),
            ("Letztes Treffen", "{LetztesTreffen}", "left"),
            ("Anzahl Sessions", "{AnzahlSessions}", "left"),
            ("Gesamtdauer", "{GesamtDauer}", "left"),
            ("Gesamtkosten", "{GesamtKosten}", "money")], start=13):
        s.put("A%d" % r, label, "bold")
        s.put("B%d" % r, value, style)
    s.put("A19", "Diagnosen", "subtitle")
    for col, header in zip("ABCD", ["ICD-10", "Bezeichnung", "Datum", "Ausgestellt von"]):
        s.put("%s20" % col, header, "header")
    for n in range(1, 6):
        r = 20 + n
        s.put("A%d" % r, "{ICD10Code%d}" % n, "row")
        s.put("B%d" % r, "{ICD10Bezeichnung%d}" % n, "row")
        s.put("C%d" % r, "{ICD10Datum%d}" % n, "row")
        s.put("D%d" % r, "{ICD10Aussteller%d}" % n, "row")
    s.put("A28", "{TherapeutAdresse2}, am {Datum}")
    s.merge("C31:D31", "Unterschrift", "signature")
    return s


def finance_columns(prefix, vat):
    columns = [("RefNr", "Ref. Nr.", "row"),
               ("DatumDienstleistung", "Datum", "row"),
               ("Betrag", "Betrag", "rowMoney")]
    if vat:
        columns += [("BetragNetto", "Netto", "rowMoney"), ("BetragMwSt", "MwSt", "rowMoney")]
    columns += [("DatumBezahlung", "Bezahlt am", "row"),
                ("HerkunftNamen", "Von", "row"),
                ("EmpfaengerNamen", "An", "row"),
                ("Dienstleistung", "Art", "row"),
                ("Status", "Status", "row"),
                ("Zahlungsart", "Zahlungsart", "row"),
                ("Notiz", "Notiz", "row")]
    return [(header, "{%s%s}" % (prefix, name), style) for name, header, style in columns]


def finance(title, sheet_name, vat):
    widths = {}
    # Three tables side by side: printed at their size across pages.
    s = Sheet(sheet_name, widths, landscape=True, fit_width=False)
    s.put("A1", title, "title")
    s.put("A2", "{TherapeutName}")
    s.put("A3", "Zeitraum: {DatumBereich}")
    for r, (label, value, style) in enumerate([
            ("Anzahl Transaktionen", "{AnzahlTransaktionen}", "left"),
            ("Anzahl Einnahmen", "{AnzahlEinnahmen}", "left"),
            ("Anzahl Ausgaben", "{AnzahlAusgaben}", "left"),
            ("Einnahmen gesamt", "{GesamtEinnahme}", "money"),
            ("Ausgaben gesamt", "{GesamtAusgabe}", "money")], start=5):
        s.merge("A%d:B%d" % (r, r), label, "bold")
        s.put("C%d" % r, value, style)
    header_row, marker_row = 13, 14
    last_row = marker_row + BODY_ROWS

    def place(start, section, columns, sum_label):
        s.put("%s12" % col_letters(start), section, "subtitle")
        amount_col = None
        for i, (header, marker, style) in enumerate(columns):
            letters = col_letters(start + i)
            widths[letters] = 11 if style == "rowMoney" else (22 if header in ("Notiz", "Art", "Von", "An", "Grund", "Nach") else 12)
            if header in ("Betrag",) and amount_col is None:
                amount_col = letters
        s.table(header_row, [(col_letters(start + i), h, m, st) for i, (h, m, st) in enumerate(columns)], BODY_ROWS)
        if amount_col:
            s.merge("%s10:%s10" % (col_letters(start), col_letters(start + 1)), sum_label, "bold")
            s.put("%s10" % amount_col, "=SUM(%s%d:%s%d)" % (amount_col, marker_row, amount_col, last_row), "moneyBold")
        return start + len(columns) + 1

    paid = finance_columns("", vat)
    after = place(1, "Bezahlte Transaktionen", paid, "Summe bezahlt")
    widths[col_letters(after - 1)] = 2
    after = place(after, "Offene Transaktionen", finance_columns("Offen", vat), "Summe offen")
    widths[col_letters(after - 1)] = 2
    trips = [("Datum", "{FahrtDatum}", "row"), ("Von", "{FahrtVon}", "row"), ("Nach", "{FahrtNach}", "row"),
             ("km", "{FahrtDistanz}", "rowNumber"), ("Betrag", "{FahrtBetrag}", "rowMoney"),
             ("Grund", "{FahrtGrund}", "row")]
    place(after, "Fahrtenbuch", trips, "Summe Fahrten")
    if title == "Gewinnermittlung":
        s.merge("A11:B11", "Gewinn", "bold")
        s.put("C11", "=C8+C9", "moneyBold")
    return s


TEMPLATES = {
    "TemplateInvoice": (lambda: invoice(False), "Rechnung"),
    "TemplateInvoiceVat": (lambda: invoice(True), "Rechnung (mit MwSt)"),
    "TemplateShortprotocol": (shortprotocol, "Kurzprotokoll"),
    "TemplateLongprotocol": (longprotocol, "Langprotokoll"),
    "TemplateProof": (proof, "Bestätigung"),
    "TemplateFinances": (lambda: finance("Finanzzusammenfassung", "Finanzen", False), "Finanzzusammenfassung"),
    "TemplateFinancesVat": (lambda: finance("Finanzzusammenfassung", "Finanzen", True), "Finanzzusammenfassung (mit MwSt)"),
    "TemplateFinanceOverview": (lambda: finance("Gewinnermittlung", "Gewinnermittlung", False), "Gewinnermittlung"),
}


def main():
    check = "--check" in sys.argv[1:]
    OUT.mkdir(parents=True, exist_ok=True)
    differs = []
    for name, (make, title) in TEMPLATES.items():
        data = workbook_bytes(make(), title)
        path = OUT / (name + ".xlsx")
        if check:
            if not path.exists() or path.read_bytes() != data:
                differs.append(path.name)
        else:
            path.write_bytes(data)
    if differs:
        print("out of date: " + ", ".join(differs))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
