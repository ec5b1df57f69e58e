"""Lists a zip archive as Python's zipfile reads it, for the zip writer tests: one line per entry,
name, size, the CRC-32 of the bytes inflated (zipfile also checks it against the archive's),
the DOS time and whether the central directory gave the entry a Zip64 field.

    python3 zip_listing.py FILE
"""
import struct
import sys
import zipfile
import zlib


def has_zip64_field(extra):
    while len(extra) >= 4:
        tag, size = struct.unpack("<HH", extra[:4])
        if tag == 1:
            return True
        extra = extra[4 + size:]
    return False


def main(path):
    sys.stdout.reconfigure(encoding="utf-8")
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            crc, size = 0, 0
            with z.open(info) as f:
                while chunk := f.read(1 << 20):
                    crc = zlib.crc32(chunk, crc)
                    size += len(chunk)
            when = "%04d-%02d-%02d %02d:%02d:%02d" % info.date_time
            print("%s\t%d\t%08x\t%s\t%d" % (info.filename, size, crc, when,
                                           has_zip64_field(info.extra)))


if __name__ == "__main__":
    main(sys.argv[1])
