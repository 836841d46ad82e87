"""The two waits that ask again without pausing: the host's other threads keep
running meanwhile, and Ctrl-C ends them."""

import _thread
import functools
import itertools
import json
import os
import queue
import threading

import pytest

import recording
import Tervik
import Velbrin
from live_support import ARGS, clock, run  # noqa: F401


def in_thread(action):
    worker = threading.Thread(target=action, daemon=True)
    worker.start()
    return worker


@pytest.mark.parametrize("empty", ["", "null"])
def test_a_form_written_while_the_run_waits_is_taken_and_stays(clock, tmp_path, monkeypatch,
                                                                empty):
    form_file = tmp_path / "Dovrel_Roulette" / "form_data.txt"
    form_file.parent.mkdir()
    form_file.write_text(empty)
    form = json.dumps({"option_menu_tervik": "Tervik on Even"})
    waiting = threading.Event()
    reads = []
    read = Tervik.read_data_from_file

    def counted_read(path):
        reads.append(path)
        if len(reads) == 2:  # the file has been emptied, the run waits
            waiting.set()
        return read(path)

    def host_writes_the_form():
        waiting.wait()
        part = form_file.with_suffix(".part")
        part.write_text(form)
        os.replace(part, form_file)

    monkeypatch.setattr(Tervik, "read_data_from_file", counted_read)
    worker = in_thread(host_writes_the_form)
    Velbrin.script("result_check", 2)
    run(number=0, goal=1)
    worker.join()
    assert recording.calls("can_I_bet")[0][1][2] == "even"
    assert form_file.read_text() == form


READS = 10**7  # far more than the wait asks before another thread's turn comes


def test_ctrl_c_ends_the_wait_for_the_form_file(clock, tmp_path, monkeypatch):
    # A read that answers None at once, in C, and tells a queue it was asked:
    # the wait then holds the interpreter lock unless it hands it over. After
    # READS reads it answers the path it was given instead, so that a wait
    # that never hands the lock over ends there, the queue no longer.
    asked = queue.SimpleQueue()
    reads = map(asked.put, itertools.repeat(None, READS))
    monkeypatch.setattr(Tervik, "read_data_from_file", functools.partial(next, reads))

    def user_presses_ctrl_c():
        asked.get()
        asked.get()  # the first read again, after the file was emptied
        if asked.qsize() < READS - 2:  # the wait still going on
            _thread.interrupt_main()

    worker = in_thread(user_presses_ctrl_c)
    with pytest.raises(KeyboardInterrupt):
        run(number=0)
    worker.join()
    assert "is_light" not in recording.names()


@pytest.mark.parametrize("user", ["host turns the light off", "user presses ctrl-c"])
def test_the_light_wait_lets_other_threads_run(clock, monkeypatch, user):
    # dict.get(casino, table) answers the truthy table name, in C, until the
    # casino has an entry.
    light = {}
    monkeypatch.setattr(Velbrin, "is_light", light.get)
    spoken = threading.Event()
    monkeypatch.setattr(clock, "sleep", lambda seconds: spoken.set())

    def other_thread():
        spoken.wait()
        if user == "user presses ctrl-c":
            _thread.interrupt_main()
        else:
            light[ARGS["casino"]] = False

    worker = in_thread(other_thread)
    if user == "user presses ctrl-c":
        with pytest.raises(KeyboardInterrupt):
            run(goal=0)
    else:
        run(goal=0)
    worker.join()
    assert recording.names()[:3] == ["time", "mute", "speak_message"]
