"""Stand-in for the host's main module, as far as the tests need it.

Tests replace its operations with monkeypatch; the defaults answer like a
quiet table.
"""

base_units = [0.1, 0.5, 1, 2, 5]


def get_base_units(casino, table, currency):
    return base_units
