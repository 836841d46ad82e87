"""Stand-in for the host's main module.

Every operation the engine calls records itself in `recording.log` and answers
from its script (`script(name, answer, ...)`, taken in order; an exception in
the script is raised), then from its default: a table that is ready, always
takes bets and closes them, and draws winning numbers from a seeded generator
of its own.
"""

import random

import recording

base_units = [0.1, 0.5, 1, 2, 5]


def get_base_units(casino, table, currency):
    return base_units


TABLE_MAXIMUM = 1000

_script: dict[str, list] = {}
_draws = random.Random(0)
_NOTHING = object()


def reset(seed=0):
    recording.clear()
    _script.clear()
    _draws.seed(seed)


def script(name, *answers):
    _script.setdefault(name, []).extend(answers)


def _call(name, args, kwargs=None, default=None):
    recording.record(name, args, kwargs)
    answers = _script.get(name)
    answer = answers.pop(0) if answers else _NOTHING
    if isinstance(answer, BaseException):
        raise answer
    if answer is _NOTHING:
        return default() if callable(default) else default
    return answer


def is_light(casino, table):
    return _call("is_light", (casino, table), default=False)


def mute(casino, table):
    _call("mute", (casino, table))


def speak_message():
    _call("speak_message", ())


def max_bets(casino, table):
    return _call("max_bets", (casino, table), default=lambda: [1, 2, 5, 10, 25, 100, TABLE_MAXIMUM])


def can_I_bet(casino, table, key):
    return _call("can_I_bet", (casino, table, key), default=True)


def bet_time_closed(casino, table, key):
    return _call("bet_time_closed", (casino, table, key), default=True)


def find_best_combination(casino, table, currency, amount, version):
    return _call("find_best_combination", (casino, table, currency, amount, version),
                 default=lambda: {amount: 1})


def click_at_base_unit(casino, table, currency, chip, balance, initial_balance, version):
    _call("click_at_base_unit", (casino, table, currency, chip, balance, initial_balance, version))


def _click(name):
    def click(casino, table):
        _call(name, (casino, table))
    click.__name__ = name
    return click


click_on_red = _click("click_on_red")
click_on_black = _click("click_on_black")
click_on_even = _click("click_on_even")
click_on_odd = _click("click_on_odd")
click_on_first_half = _click("click_on_first_half")
click_on_second_half = _click("click_on_second_half")


def result_check(casino, table, which):
    return _call("result_check", (casino, table, which), default=lambda: _draws.randint(0, 36))


def la_partage_tables():
    return _call("la_partage_tables", (), default=lambda: [])


def format_time(seconds):
    return _call("format_time", (seconds,), default=lambda: f"{seconds // 60}m {seconds % 60}s")


def save_balance(values):
    _call("save_balance", (values,))


def save_data(record):
    _call("save_data", (record,))


def send_email(*values, **keywords):
    _call("send_email", values, keywords)
