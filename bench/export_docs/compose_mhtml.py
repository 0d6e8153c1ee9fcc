#!/usr/bin/env python3
"""Composes the same MHTML message as the export with Python's email package:
multipart/related, the frameset, index and title pages, then every page (and its
attachment) of a folder, in the order given on the command line.
usage: compose_mhtml.py out.mhtml page...
"""
import email.policy
import os
import sys
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText


def main(out, pages):
    msg = MIMEMultipart("related", type="text/html")
    msg["From"] = msg["To"] = msg["Reply-To"] = "clipvane@localhost"
    first = os.path.basename(pages[0])
    for cid, text in (("index.html", '<frameset><frame src="cid:%s"></frameset>' % first),
                      ("indice.htm", "<html>" + "".join('<li><a href="cid:%s">x</a>' % os.path.basename(p)
                                                        for p in pages) + "</html>"),
                      ("top.htm", "<html>Rassegna Stampa</html>")):
        part = MIMEText(text, "html", "windows-1252")
        part["Content-ID"] = "<%s>" % cid
        msg.attach(part)
    for p in pages:
        with open(p, "rb") as f:
            part = MIMEText(f.read().decode("cp1252", "replace"), "html", "windows-1252")
        part["Content-ID"] = "<%s>" % os.path.basename(p)
        msg.attach(part)
    with open(out, "wb") as f:
        f.write(msg.as_bytes(policy=email.policy.SMTP))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
