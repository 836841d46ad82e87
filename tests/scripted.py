"""A scripted stand-in for the module `random`: each draw comes from a list."""

WIN, LOSS, ZERO = 7, 30, 0


class Exhausted(Exception):
    """Raised when a run asks for more draws than the script holds."""


class ScriptedRandom:
    def __init__(self, draws):
        self.draws = list(draws)
        self.calls = []

    def randint(self, a, b):
        self.calls.append((a, b))
        if not self.draws:
            raise Exhausted(len(self.calls))
        return self.draws.pop(0)
