#!/usr/bin/python3
"""Independent reader and writer of FoxPro tables for the engine's tests.

  oracle.py read PATH             dump a table read by dbfread
  oracle.py write PATH KIND LAYOUT  write a table with the dbf package (KIND: fp or vfp)

The dump and the LAYOUT file given to write share one line format, so that both sides compare bytes:
  F NAME TYPE WIDTH DECIMALS      one line per field (system fields left out)
  R hex hex ...                   one live record, one hex value per field
  X hex hex ...                   one deleted record
Values are normalised: C without trailing blanks, N as the decimal number with the
field's decimals, D as YYYYMMDD, L as T or F, M as the memo's bytes; empty for blank.
Live and deleted records each keep their table order.
"""
import datetime
import sys


def norm(field_type, decimals, value):
    if value is None:
        return b""
    if field_type == "C":
        return value.encode("latin-1").rstrip(b" \0")
    if field_type in "NF":
        if decimals:
            return ("%.*f" % (decimals, value)).encode()
        return str(int(value)).encode()
    if field_type == "D":
        return value.strftime("%Y%m%d").encode()
    if field_type == "L":
        return b"T" if value else b"F"
    if field_type == "M":
        return bytes(value) if isinstance(value, (bytes, bytearray)) else value.encode("latin-1")
    return str(value).encode("latin-1")


def read(path):
    import dbfread
    table = dbfread.DBF(path, encoding="latin-1", char_decode_errors="strict", load=False)
    fields = [f for f in table.fields if f.type != "0" and f.name.upper() != "_NULLFLAGS"]
    out = []
    for f in fields:
        out.append("F %s %s %d %d" % (f.name.upper(), f.type, f.length, f.decimal_count))
    for tag, records in (("R", table.records), ("X", table.deleted)):
        for rec in records:
            vals = [norm(f.type, f.decimal_count, rec[f.name]).hex() for f in fields]
            out.append(" ".join([tag] + vals))
    sys.stdout.write("\n".join(out) + "\n")


def parse_spec(path):
    fields, records = [], []
    for line in open(path, encoding="ascii"):
        parts = line.split(" ")
        parts[-1] = parts[-1].rstrip("\n")
        if parts[0] == "F":
            fields.append((parts[1], parts[2], int(parts[3]), int(parts[4])))
        elif parts[0] in ("R", "X"):
            records.append((parts[0] == "X", [bytes.fromhex(v) for v in parts[1:]]))
    return fields, records


def value_of(field, raw):
    _, ftype, _, decimals = field
    if ftype in "CM":
        return raw.decode("cp1252")
    if not raw:
        return None
    text = raw.decode("ascii")
    if ftype in "NF":
        return float(text) if decimals else int(text)
    if ftype == "D":
        return datetime.date(int(text[:4]), int(text[4:6]), int(text[6:8]))
    if ftype == "L":
        return text == "T"
    raise ValueError(ftype)


def write(path, kind, spec):
    import dbf
    fields, records = parse_spec(spec)
    specs = []
    for name, ftype, width, decimals in fields:
        if ftype == "C":
            specs.append("%s C(%d)" % (name, width))
        elif ftype in "NF":
            specs.append("%s %s(%d,%d)" % (name, ftype, width, decimals))
        else:
            specs.append("%s %s" % (name, ftype))
    if kind == "vfp":
        specs = [s + " NULL" if " C(" in s else s for s in specs]
    table = dbf.Table(path, "; ".join(specs), dbf_type=kind, codepage="cp1252")
    table.open(dbf.READ_WRITE)
    for deleted, raw in records:
        table.append(tuple(value_of(f, r) for f, r in zip(fields, raw)))
        if deleted:
            dbf.delete(table[-1])
    table.close()


if __name__ == "__main__":
    if sys.argv[1] == "read":
        read(sys.argv[2])
    elif sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        sys.exit("usage: oracle.py read PATH | write PATH KIND SPEC")
