#!/usr/bin/python3
"""Reads a table with dbfread (an independent FoxPro reader) and prints one line per
record: the deletion flag, then every field as hex of its raw bytes (memos as the raw
bytes of the memo text), separated by "|"; live records first, then deleted ones."""
import sys

from dbfread import DBF, FieldParser


class RawParser(FieldParser):
    def parse(self, field, data):
        if field.type == 'M':
            memo = self.get_memo(self._parse_memo_index(data))
            return bytes(memo) if memo is not None else b""
        return data


table = DBF(sys.argv[1], parserclass=RawParser, load=True, ignore_missing_memofile=False)
print("FIELDS " + ",".join(f.name for f in table.fields))
for deleted, records in (("-", table.records), ("*", table.deleted)):
    for record in records:
        print(deleted + "|" + "|".join((v or b"").hex() for v in record.values()))
