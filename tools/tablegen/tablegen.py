#!/usr/bin/env python3
"""Generates the C source of one DVB-T table library.

  tablegen.py modes FFT_SIZE OUT.c                     mode tables (getPtr8k / getPtr2k)
  tablegen.py gf128 OUT.c                              GF(2^7) addition and product (getPtr)
  tablegen.py bitdlv FFT_SIZE CONSTELLATION RATE OUT.c bit-deinterleave tables (getLutPtrs)

CONSTELLATION is qpsk, 16qam or 64qam; RATE is 1over2, 2over3, 3over4, 5over6 or 7over8.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from bitdlv_tables import BITS_PER_CELL, bitdlv_tables  # noqa: E402
from c_source import library_source  # noqa: E402
import gf128  # noqa: E402
from mode_tables import mode_tables  # noqa: E402
from puncturing import RATE_NAMES  # noqa: E402


def _modes(fft_size):
    suffix = "8k" if fft_size == 8192 else "2k"
    params = ["t%d" % i for i in range(1, 7)]
    signature = "getPtr%s(int guardIndex, %s)" % (suffix, ", ".join("float** " + p for p in params))
    return library_source("float", mode_tables(fft_size), signature, params, ("guardIndex",))


def _gf128():
    tables = [("GfAdd128", gf128.add_table()), ("GfMul128", gf128.mul_table())]
    return library_source("uint8_t", tables, "getPtr(void** table1, void** table2)",
                          ["table1", "table2"])


def _bitdlv(fft_size, constellation, rate):
    even, odd = bitdlv_tables(fft_size, constellation, rate)
    signature = "getLutPtrs(uint16_t** even, uint16_t** odd, void** third, void** fourth)"
    return library_source("uint16_t", [("BitDlvEven", even), ("BitDlvOdd", odd)], signature,
                          ["even", "odd", "third", "fourth"])


_KINDS = {
    "modes": (1, lambda a: _modes(int(a[0])), lambda a: a[0] in ("2048", "8192")),
    "gf128": (0, lambda a: _gf128(), lambda a: True),
    "bitdlv": (3, lambda a: _bitdlv(int(a[0]), a[1], a[2]),
               lambda a: a[0] in ("2048", "8192") and a[1] in BITS_PER_CELL
               and a[2] in RATE_NAMES),
}


def main(argv):
    kind = _KINDS.get(argv[1]) if len(argv) > 2 else None
    args, out = argv[2:-1], argv[-1]
    if kind is None or len(args) != kind[0] or not kind[2](args):
        sys.stderr.write("tablegen: bad arguments: %s\n%s" % (" ".join(argv[1:]), __doc__))
        return 2
    text = kind[1](args)
    with open(out, "w", newline="\n") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
