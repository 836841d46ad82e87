"""A simulated single-zero roulette table with its own seeded wheel.

Rounds follow one another on the shared clock: betting opens, betting closes,
the ball lands, the result is shown, the next round opens. The table keeps its
own account of the player's money in cents and settles the chips on its layout
itself when the ball lands, so the run's balance can be checked against it.
"""

import random

RED = frozenset({1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36})
FIELDS = {
    "red": RED,
    "black": frozenset(range(1, 37)) - RED,
    "even": frozenset(range(2, 37, 2)),
    "odd": frozenset(range(1, 37, 2)),
    "low": frozenset(range(1, 19)),
    "high": frozenset(range(19, 37)),
}

# Seconds of each phase of a round.
BETTING = 15
SPINNING = 12
SHOWING = 5
ROUND = BETTING + SPINNING + SHOWING


def to_cents(amount):
    return int(round(amount * 100))


class Table:
    """One table: `limits` are the maxima per bet type, element 6 the even-money maximum."""

    def __init__(self, name, clock, seed, limits, la_partage, balance, light_seconds=4):
        if len(limits) < 7:
            raise ValueError("a table has limits for seven bet types")
        self.name = name
        self.clock = clock
        self.limits = tuple(limits)
        self.la_partage = la_partage
        self.light_seconds = light_seconds
        self.account = to_cents(balance)
        self._wheel = random.Random(seed)
        self._opened = clock.time()
        # The player joins the table at some point of a round, not at its start.
        self._offset = self._wheel.randrange(ROUND)
        self._numbers = []  # winning number of each landed round, in order
        self._bets = {}  # round -> {field: cents}
        self._reads = {}  # round -> how often its result was read

    def _position(self):
        return self.clock.time() - self._opened + self._offset

    def _round_and_phase(self):
        pos = self._position()
        index = int(pos // ROUND)
        within = pos - index * ROUND
        if within < BETTING:
            return index, "betting"
        if within < BETTING + SPINNING:
            return index, "spinning"
        return index, "showing"

    def _catch_up(self):
        """Lands every ball due by now, in order, and settles its chips."""
        index, phase = self._round_and_phase()
        landed = index + 1 if phase == "showing" else index
        while len(self._numbers) < landed:
            number = self._wheel.randrange(37)
            self._settle(len(self._numbers), number)
            self._numbers.append(number)

    def _settle(self, index, number):
        paid = 0
        for field, cents in self._bets.get(index, {}).items():
            if number in FIELDS[field]:
                paid += 2 * cents
            elif number == 0 and self.la_partage:
                paid += cents // 2
        self.account += paid

    def is_light(self):
        return self.clock.time() - self._opened < self.light_seconds

    def betting_open(self):
        self._catch_up()
        return self._round_and_phase()[1] == "betting"

    def place(self, field, cents):
        """Puts one chip on an even-money field of the round that is taking bets."""
        if field not in FIELDS:
            raise ValueError(f"no field {field!r} on the layout")
        index, phase = self._round_and_phase()
        if phase != "betting":
            raise ValueError("no more bets: betting is closed")
        if cents > self.account:
            raise ValueError("the account does not cover this chip")
        round_bets = self._bets.setdefault(index, {})
        if round_bets.get(field, 0) + cents > to_cents(self.limits[6]):
            raise ValueError(f"over the table maximum of {self.limits[6]}")
        round_bets[field] = round_bets.get(field, 0) + cents
        self.account -= cents

    def last_number(self):
        """The winning number of the round that landed last."""
        self._catch_up()
        if not self._numbers:
            raise ValueError("no ball has landed since the player joined")
        index = len(self._numbers) - 1
        self._reads[index] = self._reads.get(index, 0) + 1
        return self._numbers[index]

    @property
    def numbers(self):
        return list(self._numbers)

    @property
    def bets(self):
        return {index: dict(fields) for index, fields in self._bets.items()}

    def settlement_faults(self):
        """What went wrong between placements and results; empty when each bet was settled once."""
        faults = []
        for index in sorted(self._bets.keys() | self._reads.keys()):
            reads = self._reads.get(index, 0)
            if index not in self._bets:
                faults.append(f"round {index}: result read without a bet")
            elif index >= len(self._numbers):
                faults.append(f"round {index}: bet left on the layout")
            elif reads != 1:
                faults.append(f"round {index}: result read {reads} times")
        return faults
