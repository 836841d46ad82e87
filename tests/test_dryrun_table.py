"""The simulated clock and table of the dry run, driven as the live run drives them."""

import pytest

from tervik_dryrun.clock import SimClock
from tervik_dryrun.table import FIELDS, to_cents
from tervik_dryrun.velbrin import CLICKS, LOOK, Velbrin

CASINO, TABLE = "Demo Casino", "European Roulette"


def test_clock_sleeps_a_fraction_of_the_simulated_time_for_real():
    waits = []
    clock = SimClock(start=1000, speed=100, real_sleep=waits.append)
    clock.sleep(7)
    clock.sleep(1)
    assert clock.time() == 1008 and clock.elapsed == 8
    assert waits == [0.07, 0.01]
    with pytest.raises(ValueError):
        clock.sleep(-1)


def test_clock_at_speed_zero_never_waits():
    clock = SimClock(start=0, speed=0, real_sleep=lambda s: pytest.fail("slept for real"))
    clock.sleep(3600)
    assert clock.time() == 3600


def make_host(tmp_path, table=TABLE, seed=3, balance=100, **kw):
    return Velbrin(CASINO, table, "EUR", balance, SimClock(start=0), tmp_path, seed, **kw)


def play_passes(host, key, stake, passes):
    """The live run's passes at a flat stake: place, then settle after betting reopens."""
    ops = host.module()
    click = next(name for name, field in CLICKS.items() if field == key)
    numbers = []
    for _ in range(passes):
        if ops.can_I_bet(CASINO, host.table.name, key):
            for chip, count in ops.find_best_combination(CASINO, host.table.name, "EUR", stake,
                                                         "v").items():
                ops.click_at_base_unit(CASINO, host.table.name, "EUR", chip, 0, 0, "v")
                for _ in range(count):
                    getattr(ops, click)(CASINO, host.table.name)
        if (ops.bet_time_closed(CASINO, host.table.name, key)
                and ops.can_I_bet(CASINO, host.table.name, key)):
            numbers.append(ops.result_check(CASINO, host.table.name, 1))
        host.clock.sleep(1)
    return numbers


@pytest.mark.parametrize("table", ["European Roulette", "French Roulette"])
def test_each_placement_is_settled_once_and_the_account_follows(tmp_path, table):
    host = make_host(tmp_path, table)
    numbers = play_passes(host, "red", 2.7, 60)
    assert host.table.settlement_faults() == []
    assert numbers == host.table.numbers[-len(numbers):]
    assert sorted(host.table.bets) == list(range(len(host.table.numbers) - 60,
                                                 len(host.table.numbers)))
    expected = to_cents(100)
    for number in numbers:
        expected -= 270
        if number in FIELDS["red"]:
            expected += 540
        elif number == 0 and table == "French Roulette":
            expected += 135
    assert host.table.account == expected


def host_whose_first_bet_meets_zero(tmp_path, table):
    for seed in range(10_000):
        host = make_host(tmp_path, table, seed=seed)
        if play_passes(host, "black", 5, 1) == [0]:
            return host
    raise AssertionError("no seed lands a zero on the first bet")


@pytest.mark.parametrize("table, back", [("French Roulette", 250), ("European Roulette", 0)])
def test_zero_gives_back_half_an_even_money_stake_at_la_partage_tables(tmp_path, table, back):
    host = host_whose_first_bet_meets_zero(tmp_path, table)
    assert host.table.account == 10_000 - 500 + back
    assert (table in host.la_partage_tables()) == bool(back)


def test_the_table_refuses_chips_it_cannot_take(tmp_path):
    host = make_host(tmp_path, table_max=3, balance=4)
    ops = host.module()
    assert ops.max_bets(CASINO, TABLE)[6] == 3
    ops.can_I_bet(CASINO, TABLE, "odd")
    with pytest.raises(ValueError, match="no chip selected"):
        ops.click_on_odd(CASINO, TABLE)
    ops.click_at_base_unit(CASINO, TABLE, "EUR", 2, 0, 0, "v")
    ops.click_on_odd(CASINO, TABLE)
    with pytest.raises(ValueError, match="table maximum"):
        ops.click_on_odd(CASINO, TABLE)
    ops.click_on_even(CASINO, TABLE)
    with pytest.raises(ValueError, match="does not cover"):
        ops.click_on_first_half(CASINO, TABLE)
    ops.bet_time_closed(CASINO, TABLE, "odd")
    with pytest.raises(ValueError, match="betting is closed"):
        ops.click_on_red(CASINO, TABLE)


def test_the_table_is_light_for_its_first_seconds_and_each_look_takes_time(tmp_path):
    host = make_host(tmp_path, light_seconds=2)
    looks = 0
    while host.is_light(CASINO, TABLE):
        looks += 1
    assert looks == 2 / LOOK - 1
    assert host.clock.time() == 2


def test_operations_for_another_table_fail(tmp_path):
    host = make_host(tmp_path)
    with pytest.raises(ValueError, match="no session"):
        host.max_bets(CASINO, "Speed Roulette")
    with pytest.raises(ValueError, match="no field"):
        host.can_I_bet(CASINO, TABLE, "green")
