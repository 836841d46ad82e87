"""A stand-in host to freeze with PyInstaller, as a host developer would: it
imports our modules and nothing they need, so only their hooks can bring
that in. It prints what it saw; the first line names the folder the bundle
runs from, every other line must be the same as when run unfrozen.
"""

import os
import sys

import Add_strategy_Tervik
import fake_time
import Live_Graph  # noqa: F401  (the host's own modules, bundled with it)
import recording
import Tervik
import Tervik_Odds
import Velbrin


def occurrences(path, *texts):
    with open(path) as file:
        content = file.read()
    return [content.count(text) for text in texts]


installer = Add_strategy_Tervik
print("bundle", sys._MEIPASS)
print("front end in the bundle:", installer.base_path == sys._MEIPASS)
print("page:", *occurrences(installer.file_path_html, installer.code1, installer.code2))
print("script:", *occurrences(installer.file_path_js, installer.code3, installer.code4))

Tervik.random.seed(7)
print("percentage:", Tervik.Tervik_Percentage(1, 100, 50, 50, "host", True))
print("exact odds:", Tervik_Odds.solve(1, 100, 50, 50).probability)

folder = os.path.join(os.environ["APPDATA"], "Dovrel_Roulette")
os.makedirs(folder, exist_ok=True)
with open(os.path.join(folder, "form_data.txt"), "w") as form:
    form.write('{"option_menu_tervik": "Tervik on Red"}')
Velbrin.reset(seed=3)
Tervik.time = fake_time
Tervik.Tervik_Strategy("Casino", "Table 1", "EUR", 1, 100, 10, 20, 0, "user@example.com", "v2",
                       True)
(record,) = (call.raw[0] for call in recording.log if call.name == "save_data")
print("live run:", *record[1:], "then", recording.names()[-1])
