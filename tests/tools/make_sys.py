#!/usr/bin/env python3
"""Writes a .SYS system file for test fixtures, byte by byte.

Usage:
  make_sys.py OUT.SYS [--double | --single] --labels "ID,Y,X(1)" \\
      --rows "1 1 0.5; 1 0 -1; 2 1 ." [--comment TEXT]... [damage options]

Labels are given as typed and put into label form: the name part ends in
column 8, a subscript "(d)" or a "$" (character variable) follows from
column 9. With --raw-labels each label is taken as its 12 bytes instead
(padded with blanks, cut at 12), so malformed labels can be written.

Rows are separated by ";", values by blanks. "." or "M" is the missing
value -1.0E36 (double E3 20 79 CF F9 12 68 C7, single CE 97 40 FB). For a
character variable the value is its text (no blanks; padded to 12). Each
case record holds the numeric values in label order, then the texts.
Write --rows=... when the first value is negative.

File: 4B, the records, 82. A record of n bytes is written in segments of
128: 81 <128 bytes> 81 while more than 128 remain, then L <L bytes> L
(00 00 for an empty record). Records: lead (int16 30 0 0), comments (72
bytes each), comment end (72 "$"), shape (int16 NV 1 type), NV labels of
12 bytes, the cases. All integers little-endian.

Damage and odd forms:
  --lead A,B,C        lead record values (default 30,0,0)
  --shape NV,CODE,T   shape record values (default: label count, 1, 1 or 2)
  --short             short form: no lead, comments or comment end
  --comment-end TEXT  first bytes of the comment end record (padded with "$")
  --record-hex HEX    one more record with these bytes after the cases (repeatable)
  --no-end-marker     leave out the final 82
  --truncate N        keep only the first N bytes of the file
"""
import argparse
import struct
import sys

DOUBLE_MISSING = bytes([0xE3, 0x20, 0x79, 0xCF, 0xF9, 0x12, 0x68, 0xC7])
SINGLE_MISSING = bytes([0xCE, 0x97, 0x40, 0xFB])


def frame(record):
    """The segments of one record."""
    out = bytearray()
    rest = bytes(record)
    while len(rest) > 128:
        out += b"\x81" + rest[:128] + b"\x81"
        rest = rest[128:]
    out += bytes([len(rest)]) + rest + bytes([len(rest)])
    return bytes(out)


def int16s(*values):
    return b"".join(struct.pack("<h", v) for v in values)


def label_form(text):
    """The name part right-aligned to column 8, the rest from column 9."""
    cut = len(text)
    for mark in "($":
        if mark in text:
            cut = min(cut, text.index(mark))
    name, tail = text[:cut], text[cut:]
    field = (" " * max(0, 8 - len(name)) + name + tail)[:12]
    return field.ljust(12).encode("latin-1")


def triple(text, option):
    parts = [p.strip() for p in text.split(",")]
    if len(parts) != 3:
        sys.exit(f"make_sys.py: {option} needs three integers")
    return [int(p) for p in parts]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out")
    precision = ap.add_mutually_exclusive_group()
    precision.add_argument("--double", action="store_true")
    precision.add_argument("--single", action="store_true")
    ap.add_argument("--labels", default="")
    ap.add_argument("--raw-labels", action="store_true")
    ap.add_argument("--rows", default="")
    ap.add_argument("--comment", action="append", default=[])
    ap.add_argument("--lead")
    ap.add_argument("--shape")
    ap.add_argument("--short", action="store_true")
    ap.add_argument("--comment-end", default="")
    ap.add_argument("--record-hex", action="append", default=[])
    ap.add_argument("--no-end-marker", action="store_true")
    ap.add_argument("--truncate", type=int)
    args = ap.parse_args()

    double = not args.single
    texts = [t for t in args.labels.split(",")] if args.labels else []
    if args.raw_labels:
        labels = [t.encode("latin-1")[:12].ljust(12) for t in texts]
    else:
        labels = [label_form(t.strip()) for t in texts]
    character = [lab[8:9] == b"$" for lab in labels]

    records = []
    if not args.short:
        records.append(int16s(*(triple(args.lead, "--lead") if args.lead else (30, 0, 0))))
        for c in args.comment:
            records.append(c.encode("latin-1")[:72].ljust(72))
        records.append(args.comment_end.encode("latin-1")[:72].ljust(72, b"$"))
    shape = triple(args.shape, "--shape") if args.shape else (len(labels), 1, 2 if double else 1)
    records.append(int16s(*shape))
    records.extend(labels)

    rows = [r.split() for r in args.rows.split(";")] if args.rows.strip() else []
    for number, row in enumerate(rows, 1):
        if len(row) != len(labels):
            sys.exit(f"make_sys.py: row {number} has {len(row)} values for {len(labels)} labels")
        numbers, strings = bytearray(), bytearray()
        for value, is_text in zip(row, character):
            if is_text:
                strings += value.encode("latin-1")[:12].ljust(12)
            elif value in (".", "M"):
                numbers += DOUBLE_MISSING if double else SINGLE_MISSING
            else:
                try:
                    numbers += struct.pack("<d" if double else "<f", float(value))
                except (ValueError, OverflowError):
                    sys.exit(f"make_sys.py: row {number}: cannot store {value!r}")
        records.append(bytes(numbers + strings))
    records.extend(bytes.fromhex(h) for h in args.record_hex)

    data = b"\x4b" + b"".join(frame(r) for r in records)
    if not args.no_end_marker:
        data += b"\x82"
    if args.truncate is not None:
        data = data[: args.truncate]
    with open(args.out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
