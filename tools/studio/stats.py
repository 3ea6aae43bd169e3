"""The artist's statistics message as the relay receives it: one line of
JSON, {"stats": {...}}. The reader keeps what a parsed dictionary hides from
a test: the order of the keys and whether each number was written as an
integer or with a fraction."""
import json


def kind_of(value):
    if isinstance(value, bool):
        return "bool"
    if isinstance(value, int):
        return "int"
    if isinstance(value, float):
        return "float"
    if isinstance(value, str):
        return "text"
    if value is None:
        return "null"
    return "list" if isinstance(value, list) else "object"


def read_stats(text):
    """{"keys": [...in the order sent], "kinds": {key: kind}, "values": {...},
    "oneLine": bool}, or None when the text is not a statistics message."""
    try:
        message = json.loads(text)
    except ValueError:
        return None
    if not isinstance(message, dict) or not isinstance(message.get("stats"), dict):
        return None
    stats = message["stats"]
    return {"keys": list(stats), "kinds": {k: kind_of(v) for k, v in stats.items()},
            "values": stats, "oneLine": "\n" not in text}
