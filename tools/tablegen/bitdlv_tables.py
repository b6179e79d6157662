"""Bit-deinterleave tables: per data cell and constellation bit, the bit's position in the coded
stream of its OFDM symbol (depunctured to the rate-1/2 mother code for the punctured rates)."""

from dvbt_carriers import Mode
from inner_interleaver import coded_bit_of_cell
import puncturing

BITS_PER_CELL = {"qpsk": 2, "16qam": 4, "64qam": 6}


def bitdlv_tables(fft_size, constellation, rate):
    """(even-symbol table, odd-symbol table)."""
    mode = Mode(fft_size)
    v = BITS_PER_CELL[constellation]
    bits = mode.data_count * v
    span = puncturing.depunctured_length(rate, bits)
    tables = []
    for odd in (False, True):
        coded = coded_bit_of_cell(fft_size, mode.data_count, v, odd)
        table = [puncturing.depunctured_position(rate, t) for t in coded]
        if len(set(table)) != bits or max(table) >= span or span > 0x10000:
            raise AssertionError("bad deinterleave table %s %s %s" % (mode.name, constellation, rate))
        tables.append(table)
    return tables
