"""What the stand-in host offers: its casinos, their tables with the maxima per bet type,
and the currencies with their chips and candidate base units."""

CASINOS = ("Demo Casino", "Harbour Casino")

# Maxima per bet type: straight, split, street, corner, six line, dozen or column, even money.
TABLES = {
    "European Roulette": {"limits": (100, 200, 300, 400, 600, 1000, 2000), "la_partage": False},
    "French Roulette": {"limits": (100, 200, 300, 400, 600, 1000, 2000), "la_partage": True},
    "Speed Roulette": {"limits": (25, 50, 75, 100, 150, 250, 250), "la_partage": False},
}

CURRENCIES = {
    "EUR": {"chips": (0.1, 0.5, 1, 2, 5, 10, 25, 100, 500), "base_units": (0.5, 1, 2, 5, 10)},
    "GBP": {"chips": (0.1, 0.5, 1, 2, 5, 10, 25, 100, 500), "base_units": (0.5, 1, 2, 5, 10)},
    "USD": {"chips": (0.25, 1, 5, 25, 100, 500), "base_units": (0.5, 1, 2.5, 5, 10)},
}


def smallest_chip(currency):
    return min(CURRENCIES[currency]["chips"])
