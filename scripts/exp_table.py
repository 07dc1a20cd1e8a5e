#!/usr/bin/env python3
"""Writes stratafit/estimation/core/exp_table.inc: the table of 2^(k/128)
that the vector exp reads, 128 pairs of 64-bit words.

For k = 0..127, with H the double nearest 2^(k/128) and T the double
nearest 2^(k/128)/H - 1 (so that 2^(k/128) = H (1 + T) to about 2^-106):
  word 2k     the bits of T
  word 2k + 1 the bits of H less k << 45, so that adding the integer part
              of x/(ln 2/128), shifted up by 45, gives the scale's bits.
Exact decimal arithmetic at 80 digits; Python rounds a Decimal to the
nearest double.

Run: python3 scripts/exp_table.py > stratafit/estimation/core/exp_table.inc
"""
import struct
from decimal import Decimal, getcontext

getcontext().prec = 80


def bits(d):
    return struct.unpack("<Q", struct.pack("<d", d))[0]


def main():
    ln2 = Decimal(2).ln()
    words = []
    for k in range(128):
        exact = (ln2 * k / 128).exp()
        h = float(exact)
        t = float(exact / Decimal(h) - 1)
        words.append(bits(t))
        words.append((bits(h) - (k << 45)) % 2**64)
    print("// Made by scripts/exp_table.py; do not edit.")
    for i in range(0, 256, 2):
        print("0x%016x, 0x%016x," % (words[i], words[i + 1]))


if __name__ == "__main__":
    main()
