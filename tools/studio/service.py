"""A stand-in for the service's HTTP API, and the small HTTP server that
also carries the studio's control endpoints.

API:
- GET /api/booth?code=C: 200 with the cloud session registered under C, 404
  {"error": "not found"} otherwise (the app then joins a live session). A
  booth may be registered with another status to answer instead.
- GET /studio/files/ID: the bytes of a booth's beat (its "url"), after the
  booth's file delay.
- POST /api/booth/take, PUT of its url, POST /api/booth/take/done: the
  takes of a cloud session (booth_takes.py).
- POST /api/device/start {"app"}: 200 {"device_code", "user_code", "url",
  "expires_in", "interval"}; "url" is the sign-in page, GET /device?code=
  USER-CODE, whose button approves the code as a person would.
- POST /api/device/poll {"device_code"}: 200 {"status": "pending"} until the
  code is approved, then {"status": "ok", "token"} once; {"status":
  "expired"} once expires_in seconds have passed (or a test expired it)
  without an approval; 404 for a code it never gave out or has already
  traded for a token.
- GET /api/me (Authorization: Bearer TOKEN): 200 {"email", "cloud":
  {"quota_bytes", "used_bytes"}}; 401 for a token it does not know.
- POST /api/signout (Authorization: Bearer TOKEN): 200 {} and the token is
  no longer known; 401 for a token it does not know.
- Producer invites (GET /api/invites, DELETE /api/invites/ID, DELETE
  /api/producers/ID) and the per-path holds and status overrides: invites.py.
- /api/cloud/...: the account's cloud storage of takes (cloud_store.py).

The request log holds each request's headers, a bearer token only as its
digest.
"""
import asyncio
import hashlib
import html
import json
import secrets
import time
import urllib.parse

import invites

MAX_BODY = 512 * 1024 * 1024
REASONS = {200: "OK", 201: "Created", 204: "No Content", 302: "Found", 400: "Bad Request",
           401: "Unauthorized", 404: "Not Found", 405: "Method Not Allowed", 409: "Conflict", 413: "Payload Too Large",
           500: "Internal Server Error", 503: "Service Unavailable",
           507: "Insufficient Storage"}


class Request:
    def __init__(self, method, target, headers, body):
        self.method = method
        parsed = urllib.parse.urlsplit(target)
        self.path = parsed.path
        self.query = {k: v[-1] for k, v in urllib.parse.parse_qs(parsed.query, keep_blank_values=True).items()}
        self.headers = headers
        self.body = body

    def json(self):
        try:
            value = json.loads(self.body.decode("utf-8")) if self.body else {}
        except (UnicodeDecodeError, ValueError):
            return None
        return value if isinstance(value, dict) else None

    def arg(self, name, default=None, kind=str):
        if name not in self.query:
            return default
        try:
            return kind(self.query[name])
        except ValueError:
            raise HttpError(400, f"bad value for {name}")


class Response:
    """An answer: status, body, its type and any further headers. Kinds of
    answer that send their body otherwise (in part, or without end) override
    `length` and `write_body`."""

    def __init__(self, status=200, body=b"", content_type="application/json", headers=None):
        self.status, self.body, self.content_type = status, body, content_type
        self.headers = dict(headers or {})

    def length(self):
        """The Content-Length to declare; None for a body that closing the
        connection ends."""
        return len(self.body)

    async def write_body(self, writer):
        writer.write(self.body)
        await writer.drain()


class HttpError(Exception):
    def __init__(self, status, text):
        super().__init__(text)
        self.status, self.text = status, text


def json_response(value, status=200):
    return Response(status, (json.dumps(value) + "\n").encode())


class HttpServer:
    """HTTP/1.1 on 127.0.0.1, one request per connection; `handler(Request)`
    is a coroutine that returns a Response."""

    def __init__(self, handler):
        self.handler = handler
        self.server = None
        self.port = 0

    async def start(self, port=0):
        self.server = await asyncio.start_server(self._serve, "127.0.0.1", port)
        self.port = self.server.sockets[0].getsockname()[1]
        return self.port

    async def stop(self):
        if self.server is not None:
            self.server.close()
            await self.server.wait_closed()

    async def _serve(self, reader, writer):
        try:
            request = await self._read(reader, writer)
            if request is None:
                return
            try:
                response = await self.handler(request)
            except HttpError as error:
                response = json_response({"error": error.text}, error.status)
            except Exception as error:  # a fault of the studio's own: say so to the caller
                response = json_response({"error": repr(error)}, 500)
            writer.write(self._head(response))
            if request.method == "HEAD":
                await writer.drain()
            else:
                await response.write_body(writer)
        except (ConnectionError, asyncio.IncompleteReadError):
            pass
        finally:
            writer.close()

    @staticmethod
    def _head(response):
        lines = [f"HTTP/1.1 {response.status} {REASONS.get(response.status, 'Status')}",
                 f"Content-Type: {response.content_type}"]
        if response.length() is not None:
            lines.append(f"Content-Length: {response.length()}")
        lines += [f"{name}: {value}" for name, value in response.headers.items()]
        lines.append("Connection: close")
        return ("\r\n".join(lines) + "\r\n\r\n").encode()

    async def _read(self, reader, writer):
        try:
            head = await reader.readuntil(b"\r\n\r\n")
        except (asyncio.IncompleteReadError, asyncio.LimitOverrunError):
            return None
        lines = head.decode("latin-1").split("\r\n")
        parts = lines[0].split(" ")
        if len(parts) != 3:
            return None
        headers = {}
        for line in lines[1:]:
            if ":" in line:
                name, value = line.split(":", 1)
                headers[name.strip().lower()] = value.strip()
        if headers.get("expect", "").lower() == "100-continue":
            writer.write(b"HTTP/1.1 100 Continue\r\n\r\n")
            await writer.drain()
        if "chunked" in headers.get("transfer-encoding", "").lower():
            body = await self._chunked(reader)
        else:
            length = int(headers.get("content-length", "0") or 0)
            if length > MAX_BODY:
                return None
            body = await reader.readexactly(length) if length else b""
        return Request(parts[0].upper(), parts[1], headers, body)

    async def _chunked(self, reader):
        body = bytearray()
        while True:
            size = int((await reader.readline()).split(b";")[0].strip() or b"0", 16)
            if size == 0:
                await reader.readline()
                return bytes(body)
            body += await reader.readexactly(size)
            await reader.readline()


class Service:
    """Cloud sessions ("booths") and the takes uploaded to them."""

    def __init__(self, clock=time.monotonic):
        self.clock = clock
        self.started = clock()
        self.base = ""
        self.booths = {}      # code -> {"answer": dict, "status": int, "file": id, "full": bool}
        self.files = {}       # id -> {"bytes": b"...", "status": int, "delay": seconds}
        self.requests = []
        self.accounts = Accounts(self)
        from booth_takes import BoothTakes  # it builds on this module's answers
        self.takes = BoothTakes(self)
        self.invites = invites.Invites(self.accounts)
        self.rules = invites.PathRules()
        from cloud_store import CloudStore  # it builds on this module's classes
        self.cloud = CloudStore(self)

    def log(self, request, status):
        """One line per API request, timed from its arrival; a bearer token
        is logged only as its digest ("" for "Bearer " with nothing after it,
        None without the header), like the relay's join tokens."""
        arrived = getattr(request, "arrived", None)
        self.requests.append({"i": len(self.requests),
                              "t": round((arrived if arrived is not None else self.clock()) - self.started, 4),
                              "method": request.method, "path": request.path,
                              "query": request.query, "status": status,
                              "bearer": token_digest(bearer_of(request)),
                              "headers": logged_headers(request.headers),
                              "body": (f"<{len(request.body)} bytes>"
                                       if request.headers.get("content-type") == "application/octet-stream"
                                       else loggable(request.body))})

    def register_booth(self, code, data, answer, status=200, file_status=200, full=False, file_delay=0.0):
        file_id = secrets.token_hex(8)
        self.files[file_id] = {"bytes": bytes(data), "status": file_status, "delay": float(file_delay)}
        answer = dict(answer)
        answer["url"] = f"{self.base}/studio/files/{file_id}"
        self.booths[code] = {"answer": answer, "status": status, "file": file_id, "full": full}
        return answer

    def remove_booth(self, code):
        booth = self.booths.pop(code, None)
        if booth is not None:
            self.files.pop(booth["file"], None)
        return booth is not None

    # ---------------------------------------------------------------- API

    async def api(self, request):
        """The service's own endpoints; None when the path is not one."""
        request.arrived = self.clock()
        route = (request.method, request.path)
        if request.path.startswith("/api/"):
            answer = await self.rules.before(request)
            if answer is not None:
                return answer
        answer = await self.accounts.api(request) or self.invites.api(request, bearer_of(request))
        if answer is None:
            answer = await self.cloud.api(request)
        if answer is not None:
            return answer
        if route == ("GET", "/api/booth"):
            booth = self.booths.get(request.query.get("code", ""))
            if booth is None:
                return json_response({"error": "not found"}, 404)
            return json_response(booth["answer"], booth["status"])
        if request.method == "GET" and request.path.startswith("/studio/files/"):
            item = self.files.get(request.path.rsplit("/", 1)[1])
            if item is None:
                return json_response({"error": "not found"}, 404)
            if item["delay"] > 0:
                await asyncio.sleep(item["delay"])
            if item["status"] != 200:
                return json_response({"error": "unavailable"}, item["status"])
            return Response(200, item["bytes"], "application/octet-stream")
        return await self.takes.api(request)


def loggable(body):
    """A request body as the log keeps it: text as it is (its first 4096
    bytes), anything else (the bytes of a stored take) as its length only."""
    try:
        return body[:4096].decode("utf-8")
    except UnicodeDecodeError:
        return f"<{len(body)} bytes>"


def bearer_of(request):
    """The token of an "Authorization: Bearer ..." header ("" when nothing
    follows the word), or None without such a header."""
    return bearer_of_header(request.headers.get("authorization"))


def bearer_of_header(value):
    if value is None or not value.startswith("Bearer"):
        return None
    return value[len("Bearer"):].strip()


def logged_headers(headers):
    """The request's headers by lower-case name, a bearer token only as its
    digest."""
    shown = dict(headers)
    if "authorization" in shown:
        token = bearer_of_header(shown["authorization"])
        shown["authorization"] = "Bearer " + (token_digest(token) or "") if token is not None else "(not a bearer)"
    return shown


def token_digest(token):
    if token is None or token == "":
        return token
    return "sha256:" + hashlib.sha256(token.encode("utf-8", errors="surrogateescape")).hexdigest()


USER_CODE_ALPHABET = "BCDFGHJKLMNPQRSTVWXZ"


class Accounts:
    """Device-code sign-in, the account endpoint and sign-out.

    A device code is approved by a test (`approve`) or by the button on the
    sign-in page; the next poll then hands over its token, once. Tokens the
    service gave out (or a test made with `make_token`) are known until they
    are signed out or revoked."""

    DEFAULTS = {"interval": 1, "expires_in": 600, "url": None,
                "start_status": 200, "start_delay_ms": 0,
                "poll_status": 200, "poll_delay_ms": 0,
                "me_status": 200, "me_delay_ms": 0}

    def __init__(self, service):
        self.service = service
        self.config = dict(self.DEFAULTS)
        self.devices = {}    # device code -> {"user_code", "app", "expires_at", "token", "expired", "taken", "polls"}
        self.tokens = {}     # token -> {"email", "quota_bytes", "used_bytes"}
        self.signed_out = []  # digests of the tokens signed out, in order

    @property
    def clock(self):
        return self.service.clock

    # ---------------------------------------------------------- test hooks

    def configure(self, changes):
        unknown = set(changes) - set(self.DEFAULTS)
        if unknown:
            raise HttpError(400, f"unknown settings: {sorted(unknown)}")
        self.config.update(changes)
        return self.config

    def make_token(self, email="artist@studio.test", quota_bytes=10_000_000_000, used_bytes=1_500_000_000,
                   token=None):
        token = token if token is not None else secrets.token_urlsafe(24)
        self.tokens[token] = {"email": email, "quota_bytes": quota_bytes, "used_bytes": used_bytes}
        return token

    def pending(self, user_code=None):
        """The device of that user code, or the newest still waiting."""
        waiting = [d for d in self.devices.values()
                   if d["token"] is None and not d["taken"] and not self._expired(d)]
        if user_code is not None:
            waiting = [d for d in waiting if d["user_code"] == user_code]
        return waiting[-1] if waiting else None

    def approve(self, user_code=None, **account):
        device = self.pending(user_code)
        if device is None:
            return None
        device["token"] = self.make_token(**account)
        return device

    def expire(self, user_code=None):
        device = self.pending(user_code)
        if device is not None:
            device["expired"] = True
        return device

    def revoke(self, token=None):
        gone = [t for t in self.tokens if token is None or t == token]
        for t in gone:
            del self.tokens[t]
        return len(gone)

    def state(self):
        return {"config": self.config,
                "devices": [{"user_code": d["user_code"], "device_code": code, "app": d["app"],
                             "approved": d["token"] is not None, "expired": self._expired(d),
                             "taken": d["taken"], "polls": d["polls"]}
                            for code, d in self.devices.items()],
                "tokens": [token_digest(t) for t in self.tokens],
                "signedOut": self.signed_out}

    # ---------------------------------------------------------------- API

    async def api(self, request):
        route = (request.method, request.path)
        if route == ("POST", "/api/device/start"):
            await self._delay("start_delay_ms")
            return self._start(request.json())
        if route == ("POST", "/api/device/poll"):
            await self._delay("poll_delay_ms")
            return self._poll(request.json())
        if route == ("GET", "/api/me"):
            await self._delay("me_delay_ms")
            return self._me(bearer_of(request))
        if route == ("POST", "/api/signout"):
            return self._sign_out(bearer_of(request))
        if route == ("GET", "/device"):
            return self._page(request.query.get("code", ""))
        if route == ("POST", "/device/approve"):
            device = self.approve(request.query.get("code", ""))
            return self._page(request.query.get("code", ""), approved=device is not None)
        return None

    async def _delay(self, key):
        delay = float(self.config.get(key) or 0)
        if delay > 0:
            await asyncio.sleep(delay / 1000.0)

    def _expired(self, device):
        return device["expired"] or self.clock() >= device["expires_at"]

    def _start(self, body):
        if self.config["start_status"] != 200:
            return json_response({"error": "unavailable"}, self.config["start_status"])
        if body is None or not isinstance(body.get("app"), str) or not body["app"]:
            return json_response({"error": "app wanted"}, 400)
        device_code = secrets.token_hex(16)
        user_code = "".join(secrets.choice(USER_CODE_ALPHABET) for _ in range(8))
        user_code = user_code[:4] + "-" + user_code[4:]
        expires_in = self.config["expires_in"]
        lifetime = expires_in if isinstance(expires_in, (int, float)) else 600
        self.devices[device_code] = {"user_code": user_code, "app": body["app"],
                                     "expires_at": self.clock() + lifetime, "token": None,
                                     "expired": False, "taken": False, "polls": []}
        url = self.config["url"]
        answer = {"device_code": device_code, "user_code": user_code,
                  "url": url if url is not None else f"{self.service.base}/device?code={user_code}"}
        for key in ("expires_in", "interval"):
            if self.config[key] is not None:
                answer[key] = self.config[key]
        return json_response(answer)

    def _poll(self, body):
        code = body.get("device_code") if body is not None else None
        device = self.devices.get(code) if isinstance(code, str) else None
        if device is not None:
            device["polls"].append(round(self.clock() - self.service.started, 4))
        if self.config["poll_status"] != 200:
            return json_response({"error": "unavailable"}, self.config["poll_status"])
        if device is None or device["taken"]:
            return json_response({"error": "unknown device code"}, 404)
        if device["token"] is not None:
            device["taken"] = True
            return json_response({"status": "ok", "token": device["token"]})
        if self._expired(device):
            return json_response({"status": "expired"})
        return json_response({"status": "pending"})

    def _me(self, token):
        if self.config["me_status"] != 200:
            return json_response({"error": "unavailable"}, self.config["me_status"])
        account = self.tokens.get(token) if token else None
        if account is None:
            return json_response({"error": "unknown token"}, 401)
        return json_response({"email": account["email"],
                              "cloud": {"quota_bytes": account["quota_bytes"],
                                        "used_bytes": account["used_bytes"]}})

    def _sign_out(self, token):
        if not token or token not in self.tokens:
            return json_response({"error": "unknown token"}, 401)
        del self.tokens[token]
        self.signed_out.append(token_digest(token))
        return json_response({})

    def _page(self, user_code, approved=False):
        device = next((d for d in self.devices.values() if d["user_code"] == user_code), None)
        code = html.escape(user_code)
        if device is None:
            text = "<p>No sign-in is waiting for this code.</p>"
        elif approved or device["token"] is not None:
            text = "<p>Signed in. You can go back to Yarrowby Artist.</p>"
        else:
            text = (f"<p>Sign in Yarrowby Artist with the code <b>{code}</b>?</p>"
                    f'<form method="post" action="/device/approve?code={code}">'
                    '<button type="submit">Approve</button></form>')
        page = f"<!doctype html><title>Yarrowby sign-in</title><h1>Yarrowby sign-in</h1>{text}"
        return Response(200, page.encode(), "text/html; charset=utf-8")
