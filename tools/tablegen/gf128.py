"""Arithmetic in GF(2^7), polynomial basis, field polynomial x^7 + x^3 + 1."""

FIELD_POLY = 0x89
ORDER = 128


def gf_mul(a, b):
    product = 0
    while b:
        if b & 1:
            product ^= a
        b >>= 1
        a <<= 1
        if a & ORDER:
            a ^= FIELD_POLY
    return product


def add_table():
    return [a ^ b for a in range(ORDER) for b in range(ORDER)]


def mul_table():
    return [gf_mul(a, b) for a in range(ORDER) for b in range(ORDER)]
