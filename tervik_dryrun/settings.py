"""The settings of a dry run, with their defaults, and the option labels with their keys."""

import pathlib
from dataclasses import dataclass

LABELS = {
    "Tervik on Red": "red",
    "Tervik on Black": "black",
    "Tervik on 1-18": "low",
    "Tervik on 19-36": "high",
    "Tervik on Even": "even",
    "Tervik on Odd": "odd",
}
FORM = "form"


@dataclass
class Settings:
    casino: str = "Demo Casino"
    table: str = "European Roulette"
    currency: str = "EUR"
    base_unit: object = 1  # an amount, or "best" for the optimal candidate
    balance: object = 100
    goal: object = 20
    max_loss: object = 50
    option: str = FORM  # a label, a key, or FORM to hand the label over in the form file
    form_option: str = "Tervik on Red"
    seed: int = 7
    speed: float = 1200.0
    output: pathlib.Path = pathlib.Path("out")
    to_addr: str = "player@example.com"
    table_max: object = None


def option_label(settings):
    """The option label the run plays: the form's, the one given, or the key's."""
    if settings.option == FORM:
        return settings.form_option
    keys = {key: label for label, key in LABELS.items()}
    return keys.get(settings.option, settings.option)
