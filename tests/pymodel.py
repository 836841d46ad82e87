"""A compact pure-Python model of the simulator and the percentage, written
the way the host's own strategy code reads, to compare the engine against."""

import random


def simulator(base_unit, initial_balance, goal, max_loss, rng=random):
    balance = round(initial_balance, 2)
    bet_amount = round(base_unit, 2)
    counter = 0
    while balance < initial_balance + goal and balance >= initial_balance - max_loss + bet_amount:
        balance = round(balance - bet_amount, 2)
        if rng.randint(0, 36) in range(1, 19):
            balance = round(balance + 2 * bet_amount, 2)
            if counter <= 3:
                counter = 0
            elif counter % 4 == 0:
                counter = counter - 3 if counter > 4 else 0
            elif counter % 4 == 1:
                counter = counter - 2 if counter > 5 else 0
            else:
                counter -= 1
        else:
            counter += 1
        bet_amount = round(3 ** (counter // 4) * base_unit, 2)
    return "yes" if balance >= initial_balance + goal else "no"


def percentage(base_unit, initial_balance, goal, max_loss, rng=random):
    result = 0
    for _ in range(1000):
        result += simulator(base_unit, initial_balance, goal, max_loss, rng) == "yes"
    return round(result * 100 / 1000, 2)


def after_win(counter):
    """The counter after a win, as the simulator above moves it."""
    if counter <= 3:
        return 0
    if counter % 4 == 0:
        return counter - 3 if counter > 4 else 0
    if counter % 4 == 1:
        return counter - 2 if counter > 5 else 0
    return counter - 1
