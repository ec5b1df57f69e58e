#!/usr/bin/env python3
"""Writes small hostile workbooks: each a few KB to a few MB that asks the reader for minutes or
gigabytes, or that is damaged in a way a reader could take for sound. bench/hostile.sh times
rowlark-cli on each; nothing here is committed output.

    bench/tools/hostile_books.py OUTDIR

Every workbook's first sheet is titled "Sheet1", as is the one sheet of OUTDIR/good.xlsx, the
other side of each run. The large streams are made of one deflated chunk repeated: after a full
flush deflate forgets its history, so the chunk's compressed bytes stand for it wherever they
come, and a stream of gigabytes is written in seconds.
"""
import os
import random
import struct
import sys
import zlib

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"


class Stream:
    """A deflated part: its compressed bytes, CRC and inflated size."""

    def __init__(self, data=b"", chunk=None, times=0, tail=b""):
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        out = [c.compress(data), c.flush(zlib.Z_FULL_FLUSH)]
        crc, size = zlib.crc32(data), len(data)
        if times:
            first = c.compress(chunk) + c.flush(zlib.Z_FULL_FLUSH)
            again = c.compress(chunk) + c.flush(zlib.Z_FULL_FLUSH)
            assert first == again, "a chunk deflated after a full flush should repeat"
            out.append(first * times)
            for _ in range(times):
                crc = zlib.crc32(chunk, crc)
            size += len(chunk) * times
        out += [c.compress(tail), c.flush()]
        self.deflated = b"".join(out)
        self.crc = zlib.crc32(tail, crc)
        self.size = size + len(tail)


def zip_bytes(parts, aliases=()):
    """A zip of (name, Stream) parts; each alias (name, target) is a central directory entry of its
    own that points at the local header of the part named target."""
    body, central, at = [], [], {}
    offset = 0
    for name, s in parts:
        n = name.encode()
        head = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0x800, 8, 0, 0x21, s.crc,
                           len(s.deflated), s.size, len(n), 0)
        at[name] = (offset, s)
        body += [head, n, s.deflated]
        offset += len(head) + len(n) + len(s.deflated)
    entries = [(name, at[name]) for name, _ in parts] + [(a, at[t]) for a, t in aliases]
    for name, (where, s) in entries:
        n = name.encode()
        central.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0x800, 8, 0, 0x21,
                                   s.crc, len(s.deflated), s.size, len(n), 0, 0, 0, 0, 0, where)
                       + n)
    directory = b"".join(central)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(directory),
                      offset, 0)
    return b"".join(body) + directory + end


def package(sheets, styles=None, strings=None, sheet_targets=None):
    """The parts of a workbook: sheets are (title, Stream) in order; sheet_targets, when given,
    are the relationship targets of the sheets instead of their own parts."""
    types = ('<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
             'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>'
             '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-'
             'officedocument.spreadsheetml.sheet.main+xml"/></Types>')
    root = (f'<Relationships xmlns="{PKG}"><Relationship Id="rId1" Type="{REL}/officeDocument" '
            'Target="xl/workbook.xml"/></Relationships>')
    listed, rels = "", ""
    for i, (title, _) in enumerate(sheets, 1):
        target = sheet_targets[i - 1] if sheet_targets else f"worksheets/sheet{i}.xml"
        listed += f'<sheet name="{title}" sheetId="{i}" r:id="rId{i}"/>'
        rels += f'<Relationship Id="rId{i}" Type="{REL}/worksheet" Target="{target}"/>'
    if styles:
        rels += f'<Relationship Id="rIdS" Type="{REL}/styles" Target="styles.xml"/>'
    if strings:
        rels += f'<Relationship Id="rIdT" Type="{REL}/sharedStrings" Target="sharedStrings.xml"/>'
    book = (f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>{listed}</sheets></workbook>')
    parts = [("[Content_Types].xml", Stream(types.encode())),
             ("_rels/.rels", Stream(root.encode())),
             ("xl/workbook.xml", Stream(book.encode())),
             ("xl/_rels/workbook.xml.rels",
              Stream(f'<Relationships xmlns="{PKG}">{rels}</Relationships>'.encode()))]
    if styles:
        parts.append(("xl/styles.xml", styles))
    if strings:
        parts.append(("xl/sharedStrings.xml", strings))
    if not sheet_targets:
        parts += [(f"xl/worksheets/sheet{i}.xml", s) for i, (_, s) in enumerate(sheets, 1)]
    return parts


def sheet(rows):
    return Stream(f'<worksheet xmlns="{MAIN}"><sheetData>{rows}</sheetData></worksheet>'.encode())


def one_cell(value="1", attrs=""):
    return f'<row r="1"><c r="A1"{attrs}><v>{value}</v></c></row>'


def padded_sheet(total, ratio):
    """A sheet of one cell and `total` inflated bytes, nearly all of them padding between rows, that
    deflates `ratio` times: the chunk is spaces with as many random letters in an attribute as it
    takes."""
    head = f'<worksheet xmlns="{MAIN}"><sheetData>{one_cell()}'.encode()
    tail = b"</sheetData></worksheet>"
    rng = random.Random(7)
    size = 4 << 20

    def chunk(letters):
        text = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(letters))
        rng.seed(7)
        pad = f'<pad a="{text}"/>'.encode()
        return pad + b" " * (size - len(pad))

    def ratio_of(letters):
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        return size / len(c.compress(chunk(letters)) + c.flush(zlib.Z_FULL_FLUSH))

    low, high = 0, 4000  # the ratio falls as letters are added
    while low < high:
        mid = (low + high) // 2
        if ratio_of(mid) > ratio:
            low = mid + 1
        else:
            high = mid
    return Stream(head, chunk(low), total // size, tail)


def good():
    return package([("Sheet1", sheet(one_cell()))])


def overlapping():
    # 300 sheets whose entries all point at the local header of one 60 MiB deflate stream.
    row = "".join(f'<c><v>{c}</v></c>' for c in range(10))
    rows = (f"<row>{row}</row>" * 20000).encode()
    body = Stream(f'<worksheet xmlns="{MAIN}"><sheetData>'.encode(), rows,
                  (60 << 20) // len(rows), b"</sheetData></worksheet>")
    titles = ["Sheet1"] + [f"S{i}" for i in range(2, 301)]
    parts = package([(t, body) for t in titles], sheet_targets=[f"worksheets/sheet{i}.xml"
                                                                for i in range(1, 301)])
    parts.append(("xl/worksheets/sheet1.xml", body))
    return parts, [(f"xl/worksheets/sheet{i}.xml", "xl/worksheets/sheet1.xml")
                   for i in range(2, 301)]


def shared_text(mib, cells):
    big = "x" * (mib << 20)
    strings = Stream(f'<sst xmlns="{MAIN}" count="{cells}" uniqueCount="1"><si><t>{big}</t></si>'
                     '</sst>'.encode())
    row = "".join(f'<c t="s"><v>0</v></c>' for _ in range(cells))
    return package([("Sheet1", sheet(f'<row r="1">{row}</row>'))], strings=strings)


def styles_part(fonts, xfs, fmts=""):
    return Stream(f'<styleSheet xmlns="{MAIN}">{fmts}<fonts>{fonts}</fonts><fills><fill/></fills>'
                  f'<borders><border/></borders><cellXfs>{xfs}</cellXfs></styleSheet>'.encode())


def many_xfs(mib):
    head = (f'<styleSheet xmlns="{MAIN}"><fonts><font/></fonts><fills><fill/></fills><borders>'
            '<border/></borders><cellXfs>').encode()
    chunk = b"<xf/>" * (1 << 18)
    styles = Stream(head, chunk, (mib << 20) // len(chunk), b"</cellXfs></styleSheet>")
    return package([("Sheet1", sheet(one_cell(attrs=' s="1"')))], styles=styles)


def long_font(name_bytes, formats):
    name = "F" * name_bytes
    fonts = f'<font><name val="Calibri"/></font><font><name val="{name}"/></font>'
    xfs = "<xf/>" + "".join(f'<xf fontId="1" numFmtId="{i // 250}"><alignment indent="{i % 250}"/>'
                            '</xf>' for i in range(formats))
    return package([("Sheet1", sheet(one_cell(attrs=' s="1"')))], styles=styles_part(fonts, xfs))


def long_format(code_chars):
    fmts = f'<numFmts><numFmt numFmtId="164" formatCode="0.{"0" * code_chars}"/></numFmts>'
    return package([("Sheet1", sheet(one_cell("1.5", ' s="1"')))],
                   styles=styles_part("<font/>", '<xf/><xf numFmtId="164"/>', fmts))


def table_of(items):
    si = "<si><t>a</t></si>" * items
    strings = Stream(f'<sst xmlns="{MAIN}" uniqueCount="{items}">{si}</sst>'.encode())
    return package([("Sheet1", sheet(one_cell("0", ' t="s"')))], strings=strings)


def shared_index(index):
    strings = Stream(f'<sst xmlns="{MAIN}"><si><t>a</t></si><si><t>b</t></si></sst>'.encode())
    return package([("Sheet1", sheet(one_cell(index, ' t="s"')))], strings=strings)


def not_a_worksheet():
    return package([("Sheet1", None)], sheet_targets=["workbook.xml"])


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    books = {
        "good": good(),
        "overlap": overlapping(),
        "ratio1004": package([("Sheet1", padded_sheet(2100 << 20, 1004))]),
        "ratio999": package([("Sheet1", padded_sheet(4000 << 20, 999))]),
        "shared16m": shared_text(16, 1000),
        "xf250m": many_xfs(250),
        "font1m": long_font(1 << 20, 3000),
        "font100m": long_font(100 << 20, 1),
        "format300": long_format(300),
        "sst_limit": table_of(1000),
    }
    for label, index in [("m1", "-1"), ("2of2", "2"), ("2p32", "4294967296"), ("abc", "abc"),
                         ("sp0", " 0"), ("0p0", "0.0"), ("1e0", "1e0")]:
        books["sst_index_" + label] = shared_index(index)
    books["not_worksheet"] = not_a_worksheet()
    only = set(sys.argv[2:])
    for label, parts in books.items():
        if only and label not in only:
            continue
        aliases = ()
        if isinstance(parts, tuple):
            parts, aliases = parts
        with open(os.path.join(out, label + ".xlsx"), "wb") as f:
            f.write(zip_bytes(parts, aliases))


if __name__ == "__main__":
    main()
