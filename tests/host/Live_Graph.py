"""Stand-in for the host's live-graph module."""


class LiveGraph:
    def __init__(self, title, series, icon, start):
        self.points = [(series, [0], [start], 0)]

    def update_graph(self, series, xs, ys, stake):
        self.points.append((series, xs, ys, stake))

    def keep_alive(self):
        pass

    def run(self):
        pass
