"""Track levels that follow a pattern in time, so that the artist's rows of
the producer's tracks can be checked column by column.

A track's "pattern" is [start, end]: the part of every bar, as fractions of
the bar from 0 to 1, during which the track plays at its "level"; outside it
the track is silent. A track without a pattern plays at its level throughout,
as before.
"""


def pattern_error(tracks):
    """Why a "tracks" setting's patterns are refused, or None."""
    for t in tracks if isinstance(tracks, list) else []:
        pattern = t.get("pattern") if isinstance(t, dict) else None
        if pattern is None:
            continue
        if (not isinstance(pattern, list) or len(pattern) != 2
                or not all(isinstance(v, (int, float)) for v in pattern)
                or not 0 <= pattern[0] <= pattern[1] <= 1):
            return "a track's pattern is [start, end], fractions of a bar with 0 <= start <= end <= 1"
    return None


def level_at(track, ppq, bar_length):
    """The track's level at ppq (quarter notes) in bars of bar_length."""
    level = float(track.get("level", 0))
    pattern = track.get("pattern")
    if pattern is None:
        return level
    phase = (ppq % bar_length) / bar_length
    return level if pattern[0] <= phase < pattern[1] else 0.0
