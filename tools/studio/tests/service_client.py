"""A client of the studio's service API for the studio's own tests: one
request, its status and body, with a bearer token when given."""
import json
import urllib.error
import urllib.request


def http(method, url, body=None, token=None, raw=None):
    """`body` goes as JSON, `raw` as the bytes given."""
    headers = {"Content-Type": "application/json"}
    if token is not None:
        headers["Authorization"] = "Bearer " + token
    data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
    request = urllib.request.Request(url, data=data, method=method, headers=headers)
    try:
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()
