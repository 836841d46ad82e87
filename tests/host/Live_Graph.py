"""Stand-in for the host's live-graph module: records every call in `recording.log`."""

import recording


class LiveGraph:
    def __init__(self, title, series, icon, start):
        recording.record("LiveGraph", (title, series, icon, start))

    def update_graph(self, series, xs, ys, stake):
        recording.record("update_graph", (series, xs, ys, stake))

    def keep_alive(self):
        recording.record("keep_alive", ())

    def run(self):
        recording.record("run", ())
