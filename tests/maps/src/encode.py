#!/usr/bin/env python3
# Rewrites the CSV layer data of a Tiled map in another encoding, for Tiled to read and
# write back out in that encoding (Tiled keeps the encoding a map was read in):
#   encode.py MAP.tmx ENCODING > OUT.tmx    ENCODING: csv xml base64 zlib gzip zstd
import base64
import gzip
import re
import struct
import subprocess
import sys
import zlib

path, encoding = sys.argv[1], sys.argv[2]
text = open(path).read()


def encode(ids):
    raw = b"".join(struct.pack("<I", v) for v in ids)
    if encoding == "xml":
        return "".join('<tile gid="%d"/>' % v if v else "<tile/>" for v in ids), ""
    if encoding == "base64":
        return base64.b64encode(raw).decode(), ' encoding="base64"'
    if encoding == "zlib":
        packed = zlib.compress(raw)
    elif encoding == "gzip":
        packed = gzip.compress(raw)
    else:
        packed = subprocess.run(["zstd", "-q", "-c"], input=raw, stdout=subprocess.PIPE, check=True).stdout
    return base64.b64encode(packed).decode(), ' encoding="base64" compression="%s"' % encoding


def data(match):
    if encoding == "csv":
        return match.group(0)
    body = match.group(1)
    def chunk(m):
        payload, _ = encode([int(v) for v in re.findall(r"\d+", m.group(2))])
        return m.group(1) + payload + "</chunk>"
    if "<chunk" in body:
        _, attrs = encode([])
        return "<data%s>%s</data>" % (attrs, re.sub(r"(<chunk[^>]*>)(.*?)</chunk>", chunk, body, flags=re.S))
    payload, attrs = encode([int(v) for v in re.findall(r"\d+", body)])
    return "<data%s>%s</data>" % (attrs, payload)


sys.stdout.write(re.sub(r'<data encoding="csv">(.*?)</data>', data, text, flags=re.S))
