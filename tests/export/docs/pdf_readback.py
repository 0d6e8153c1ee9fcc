#!/usr/bin/env python3
"""Prints the pages of a PDF and their link annotations, one fact a line, from
qpdf's JSON:

  PAGE <n>
  GOTO <n> <target page> <fit>   link on page n to a page of the same document
  URI  <n> <address>              link on page n to a web address
  RECT <n> <left> <bottom> <right> <top>   (after each link, rounded to 0.01)
"""
import json
import subprocess
import sys


def main(path):
    data = json.loads(subprocess.run(["qpdf", "--json", path], check=True, capture_output=True).stdout)
    objects = data.get("qpdf", [{}, {}])[1] if "qpdf" in data else data["objects"]

    def obj(ref):
        o = objects.get("obj:" + ref, objects.get(ref))
        if isinstance(o, dict) and "value" in o:
            return o["value"]
        return o

    pages = [p["object"] for p in data["pages"]]
    number = {ref: i + 1 for i, ref in enumerate(pages)}
    out = []
    for i, ref in enumerate(pages):
        out.append("PAGE %d" % (i + 1))
        annots = obj(ref).get("/Annots", [])
        if isinstance(annots, str):
            annots = obj(annots)
        for a in annots:
            a = obj(a) if isinstance(a, str) else a
            if "/Dest" in a:
                dest = a["/Dest"]
                if isinstance(dest, str):
                    dest = obj(dest)
                out.append("GOTO %d %d %s" % (i + 1, number.get(dest[0], 0), dest[1]))
            elif "/A" in a:
                action = obj(a["/A"]) if isinstance(a["/A"], str) else a["/A"]
                uri = action.get("/URI", "")
                if uri.startswith("u:"):
                    uri = uri[2:]
                out.append("URI %d %s" % (i + 1, uri))
            out.append("RECT %d %s" % (i + 1, " ".join("%.2f" % v for v in a["/Rect"])))
    print("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
