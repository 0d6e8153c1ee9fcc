#!/usr/bin/env python3
"""Reads a MIME message with Python's email package and prints what it found, one
fact a line, tab-separated, texts as hex of their windows-1252 bytes so that the
C++ test compares them byte for byte:

  ROOT     <content type>
  SUBJECT  <hex>
  ADDR     <field> <hex of display name> <address>
  PART     <content type> <charset or -> <content id or -> <hex of file name or -> <hex of content>
  DEFECT   <where> <defect class>
"""
import email
import email.policy
import sys


def hexed(text):
    if text is None:
        return "-"
    return text.encode("cp1252").hex() or "-"


def main(path):
    with open(path, "rb") as f:
        msg = email.message_from_bytes(f.read(), policy=email.policy.default)
    out = ["ROOT\t" + msg.get_content_type()]
    for d in msg.defects:
        out.append("DEFECT\troot\t" + type(d).__name__)
    if msg["subject"] is not None:
        out.append("SUBJECT\t" + hexed(str(msg["subject"])))
    for field in ("from", "reply-to", "to"):
        header = msg[field]
        if header is None:
            continue
        for d in header.defects:
            out.append("DEFECT\t" + field + "\t" + type(d).__name__)
        for a in header.addresses:
            out.append("ADDR\t%s\t%s\t%s" % (field, hexed(a.display_name), a.addr_spec))
    for part in msg.walk():
        for d in part.defects:
            out.append("DEFECT\tpart\t" + type(d).__name__)
        if part.is_multipart():
            continue
        cid = part["content-id"]
        out.append("PART\t%s\t%s\t%s\t%s\t%s" % (
            part.get_content_type(),
            part.get_content_charset() or "-",
            str(cid).strip() if cid is not None else "-",
            hexed(part.get_filename()),
            (part.get_payload(decode=True) or b"").hex() or "-"))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
