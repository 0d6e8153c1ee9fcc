#!/usr/bin/python3
"""Reads a table with an independent FoxPro reader and prints one line per record: the
deletion flag, then every field as hex of its raw bytes (memos as the raw bytes of the
memo text), separated by "|"; live records first, then deleted ones.

  read_tables.py PATH           with dbfread
  read_tables.py --dbf PATH     with the dbf package, which decodes memos in the table's
                                code page unless their field is marked binary
"""
import sys


def read_with_dbfread(path):
    from dbfread import DBF, FieldParser

    class RawParser(FieldParser):
        def parse(self, field, data):
            if field.type == 'M':
                memo = self.get_memo(self._parse_memo_index(data))
                return bytes(memo) if memo is not None else b""
            return data

    table = DBF(path, parserclass=RawParser, load=True, ignore_missing_memofile=False)
    print("FIELDS " + ",".join(f.name for f in table.fields))
    for deleted, records in (("-", table.records), ("*", table.deleted)):
        for record in records:
            print(deleted + "|" + "|".join((v or b"").hex() for v in record.values()))


def read_with_dbf(path):
    import dbf
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    names = [n for n in table.field_names]
    codepage = table.codepage.name if hasattr(table.codepage, "name") else "cp1252"
    lines = {"-": [], "*": []}
    for record in table:
        raw = bytes(record._data)
        values = []
        for name in names:
            kind, start, _, end = table._meta[name][:4]
            if kind == ord('M'):
                memo = record[name]
                if memo is None:
                    memo = b""
                if isinstance(memo, str):
                    memo = memo.encode(codepage)
                values.append(bytes(memo).hex())
            else:
                values.append(raw[start:end].hex())
        lines["*" if dbf.is_deleted(record) else "-"].append("|".join(values))
    table.close()
    print("FIELDS " + ",".join(n.upper() for n in names))
    for flag in ("-", "*"):
        for line in lines[flag]:
            print(flag + "|" + line)


if __name__ == "__main__":
    if sys.argv[1] == "--dbf":
        read_with_dbf(sys.argv[2])
    else:
        read_with_dbfread(sys.argv[1])
