"""The call log that the stand-in host modules (and a test's fake clock) share,
so that a test sees one ordered sequence of everything the engine asked for."""

from typing import NamedTuple


class Call(NamedTuple):
    name: str
    args: tuple  # as they were at the call: lists are copied, since the run keeps growing its own
    kwargs: dict
    raw: tuple  # the objects themselves


log: list[Call] = []


def record(name: str, args: tuple, kwargs: dict | None = None) -> None:
    snapshot = tuple(list(a) if isinstance(a, list) else a for a in args)
    log.append(Call(name, snapshot, dict(kwargs or {}), args))


def calls(*names: str) -> list[tuple]:
    """(name, args) of every call, or of the calls of the given operations, in order."""
    return [(c.name, c.args) for c in log if not names or c.name in names]


def names() -> list[str]:
    return [c.name for c in log]


def clear() -> None:
    log.clear()
