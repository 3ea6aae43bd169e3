"""A stand-in for the service's HTTP API, and the small HTTP server that
also carries the studio's control endpoints.

API:
- GET /api/booth?code=C: 200 with the cloud session registered under C, 404
  {"error": "not found"} otherwise (the app then joins a live session). A
  booth may be registered with another status to answer instead.
- GET /studio/files/ID: the bytes of a booth's beat (its "url"), after the
  booth's file delay.
- POST /api/booth/take {"code","name","size"}: 200 {"url"} to PUT the take
  to, 404 when no booth has that code, 507 when the booth is full;
  PUT that url; POST /api/booth/take/done {"code","name"}: 200.
"""
import asyncio
import json
import secrets
import time
import urllib.parse

MAX_BODY = 512 * 1024 * 1024
REASONS = {200: "OK", 201: "Created", 204: "No Content", 400: "Bad Request",
           404: "Not Found", 405: "Method Not Allowed", 409: "Conflict", 413: "Payload Too Large",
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
    def __init__(self, status=200, body=b"", content_type="application/json"):
        self.status, self.body, self.content_type = status, body, content_type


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
            head = (f"HTTP/1.1 {response.status} {REASONS.get(response.status, 'Status')}\r\n"
                    f"Content-Type: {response.content_type}\r\n"
                    f"Content-Length: {len(response.body)}\r\n"
                    "Connection: close\r\n\r\n").encode()
            writer.write(head + (b"" if request.method == "HEAD" else response.body))
            await writer.drain()
        except (ConnectionError, asyncio.IncompleteReadError):
            pass
        finally:
            writer.close()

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
        self.uploads = {}     # id -> {"code", "name", "size", "bytes", "done"}
        self.requests = []

    def log(self, request, status):
        self.requests.append({"i": len(self.requests), "t": round(self.clock() - self.started, 4),
                              "method": request.method, "path": request.path,
                              "query": request.query, "status": status,
                              "body": request.body[:4096].decode("latin-1")})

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

    def booth_takes(self, code):
        return [{"id": i, "name": u["name"], "size": u["size"], "received": len(u["bytes"] or b""),
                 "done": u["done"]}
                for i, u in self.uploads.items() if u["code"] == code]

    # ---------------------------------------------------------------- API

    async def api(self, request):
        """The service's own endpoints; None when the path is not one."""
        route = (request.method, request.path)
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
        if route == ("POST", "/api/booth/take"):
            return self._take_start(request.json())
        if request.method == "PUT" and request.path.startswith("/studio/uploads/"):
            upload = self.uploads.get(request.path.rsplit("/", 1)[1])
            if upload is None:
                return json_response({"error": "not found"}, 404)
            upload["bytes"] = request.body
            return json_response({})
        if route == ("POST", "/api/booth/take/done"):
            return self._take_done(request.json())
        return None

    def _take_start(self, body):
        if body is None or not isinstance(body.get("code"), str) or not isinstance(body.get("name"), str):
            return json_response({"error": "code and name wanted"}, 400)
        booth = self.booths.get(body["code"])
        if booth is None:
            return json_response({"error": "not found"}, 404)
        if booth["full"]:
            return json_response({"error": "full"}, 507)
        upload_id = secrets.token_hex(8)
        self.uploads[upload_id] = {"code": body["code"], "name": body["name"],
                                   "size": body.get("size"), "bytes": None, "done": False}
        return json_response({"url": f"{self.base}/studio/uploads/{upload_id}"})

    def _take_done(self, body):
        if body is None:
            return json_response({"error": "code and name wanted"}, 400)
        for upload in self.uploads.values():
            if (upload["code"], upload["name"]) == (body.get("code"), body.get("name")) \
                    and upload["bytes"] is not None:
                upload["done"] = True
                return json_response({})
        return json_response({"error": "not found"}, 404)
