"""The service's cloud storage of takes: real files in a temporary folder,
one store per account (by e-mail, so two computers signed in to one account
share it), the list of names the artist deleted, and 507 once an upload
would go past the account's quota.

API (every /api/cloud call needs a bearer token the service knows, else 401):
- GET /api/cloud/files: {"files": [{"name", "uploaded" (seconds, fractional)}],
  "deleted": [names]}.
- GET /api/cloud/takes: {"takes": [...]}: one entry per stored sidecar
  (NAME.json), its JSON object with "stem" (NAME) and "uploaded" added.
- POST /api/cloud/upload {"name", "size"}: 200 {"url"} to PUT the bytes to,
  507 when the account's used bytes plus size would pass its quota, 400 for a
  name that is not one plain file name. PUT the url (any 2xx), then
  POST /api/cloud/done {"name"}: 200 once the PUT bytes are stored under the
  name (replacing an older object of that name and taking it off the deleted
  list), 404 when no PUT of that name arrived.
- GET /api/cloud/download?name=N: 200 {"url"} to GET the bytes of N from
  (answered with "Cache-Control: no-cache" or not alike), 404 when N is not
  stored.
- DELETE /api/cloud/files?name=N: 200, N is gone and on the deleted list.

Test hooks, for the control endpoints and for modules built on this one:
`seed` stores an object as if uploaded; `fault` makes one object name (or
"*", every name) answer one step with another status, after a delay, or (for
"get") stop the body after some bytes and stall, redirect to another address
or send bytes without end; a fault may fire once and then clear itself;
`stale_listing` makes an account's takes listing go on returning the takes
deleted while it is on; `store_of` reads what an account holds.
"""
import asyncio
import json
import os
import shutil
import tempfile
import time

from service import HttpError, Response, bearer_of, json_response

STEPS = ("upload", "put", "done", "download", "get", "delete")


def plain_name(name):
    return (isinstance(name, str) and 0 < len(name) <= 255 and "/" not in name and "\\" not in name
            and not name.startswith(".") and all(ord(c) >= 0x20 and ord(c) != 0x7f for c in name))


class Stalled(Response):
    """A body cut after `sent` bytes; the connection then stays open for
    `seconds` and closes without the rest."""

    def __init__(self, body, sent, seconds):
        super().__init__(200, body, "application/octet-stream")
        self.sent, self.seconds = sent, seconds

    async def write_body(self, writer):
        writer.write(self.body[:self.sent])
        await writer.drain()
        await asyncio.sleep(self.seconds)


class Endless(Response):
    """A body of no declared length that goes on until the client goes;
    `transfer` counts the bytes sent ("sent") and says whether the body is
    still going ("sending")."""

    PIECE = b"\0" * 65536

    def __init__(self, transfer):
        super().__init__(200, b"", "application/octet-stream")
        self.transfer = transfer

    def length(self):
        return None

    async def write_body(self, writer):
        self.transfer["sending"] = True
        try:
            while not writer.is_closing():
                writer.write(self.PIECE)
                await writer.drain()
                self.transfer["sent"] += len(self.PIECE)
        finally:
            self.transfer["sending"] = False


class Store:
    """One account's objects: name -> {"path", "uploaded", "size"}."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.objects = {}
        self.deleted = []
        self.used_bytes = 0
        self.stale_listing = False
        self.ghosts = {}  # name -> {"data", "uploaded"}: deleted sidecars a stale listing still shows

    def put(self, name, data, uploaded=None):
        path = os.path.join(self.folder, f"{len(os.listdir(self.folder))}-{os.urandom(4).hex()}")
        with open(path, "wb") as out:
            out.write(data)
        self.remove(name, mark_deleted=False)
        self.objects[name] = {"path": path, "uploaded": time.time() if uploaded is None else uploaded,
                              "size": len(data)}
        self.used_bytes += len(data)
        if name in self.deleted:
            self.deleted.remove(name)

    def read(self, name):
        with open(self.objects[name]["path"], "rb") as f:
            return f.read()

    def remove(self, name, mark_deleted=True):
        item = self.objects.pop(name, None)
        if item is not None and mark_deleted and self.stale_listing and name.endswith(".json"):
            with open(item["path"], "rb") as f:
                self.ghosts[name] = {"data": f.read(), "uploaded": item["uploaded"]}
        if item is not None:
            os.remove(item["path"])
            self.used_bytes -= item["size"]
        if mark_deleted and name not in self.deleted:
            self.deleted.append(name)
        return item is not None


ROOT_PREFIX = "yb-studio-cloud-"


def sweep_orphaned_roots():
    """The tests stop the studio with SIGKILL, which leaves its store behind;
    each root carries its process id, so one whose process is gone is swept."""
    parent = tempfile.gettempdir()
    for entry in os.listdir(parent):
        if not entry.startswith(ROOT_PREFIX):
            continue
        pid = entry[len(ROOT_PREFIX):].split("-", 1)[0]
        if not pid.isdigit():
            continue
        try:
            os.kill(int(pid), 0)
        except ProcessLookupError:
            shutil.rmtree(os.path.join(parent, entry), ignore_errors=True)
        except OSError:
            pass


class CloudStore:
    def __init__(self, service):
        self.service = service
        sweep_orphaned_roots()
        self.root = tempfile.mkdtemp(prefix=f"{ROOT_PREFIX}{os.getpid()}-")
        self.stores = {}      # e-mail -> Store
        self.transfers = {}   # id -> {"email", "name", "kind": "put"|"get", "bytes", "sent", "sending"}
        self.faults = {}      # (step, name) -> {"status", "delay_ms", "stall_after", "stall_s", "url",
        #                                  "redirect", "endless", "once"}

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    # ---------------------------------------------------------- test hooks

    def store_of(self, email):
        if email not in self.stores:
            self.stores[email] = Store(os.path.join(self.root, f"account-{len(self.stores)}"))
        return self.stores[email]

    def seed(self, email, name, data, uploaded=None):
        self.store_of(email).put(name, data, uploaded)

    def fault(self, step, name="*", status=None, delay_ms=0, stall_after=None, stall_s=0.0, url=None,
              redirect=None, endless=False, once=False):
        if step not in STEPS:
            raise HttpError(400, f"unknown step {step}; one of {STEPS}")
        if (redirect is not None or endless) and step != "get":
            raise HttpError(400, "redirect and endless are faults of the get step")
        if status is None and not delay_ms and stall_after is None and url is None and redirect is None \
                and not endless:
            self.faults.pop((step, name), None)
        else:
            self.faults[(step, name)] = {"status": status, "delay_ms": delay_ms,
                                         "stall_after": stall_after, "stall_s": stall_s, "url": url,
                                         "redirect": redirect, "endless": endless, "once": once}

    def set_stale_listing(self, email, on):
        store = self.store_of(email)
        store.stale_listing = on
        if not on:
            store.ghosts.clear()

    def clear_faults(self):
        self.faults.clear()

    def state(self, email):
        store = self.store_of(email)
        return {"files": {n: {"uploaded": o["uploaded"], "size": o["size"]} for n, o in store.objects.items()},
                "deleted": list(store.deleted), "used_bytes": store.used_bytes,
                "transfers": [{"name": t["name"], "kind": t["kind"], "received": t["bytes"] is not None,
                               "sent": t["sent"], "sending": t["sending"]}
                              for t in self.transfers.values() if t["email"] == email]}

    # ---------------------------------------------------------------- API

    async def api(self, request):
        route = (request.method, request.path)
        if request.path.startswith("/studio/cloud/put/") and request.method == "PUT":
            return await self._transfer_put(request.path.rsplit("/", 1)[1], request.body)
        if request.path.startswith("/studio/cloud/get/") and request.method == "GET":
            return await self._transfer_get(request.path.rsplit("/", 1)[1])
        if not request.path.startswith("/api/cloud/"):
            return None
        account = self._account(request)
        if account is None:
            return json_response({"error": "unknown token"}, 401)
        email = account["email"]
        store = self.store_of(email)
        if route == ("GET", "/api/cloud/files"):
            return json_response({"files": [{"name": n, "uploaded": o["uploaded"]}
                                            for n, o in sorted(store.objects.items())],
                                  "deleted": list(store.deleted)})
        if route == ("GET", "/api/cloud/takes"):
            return json_response({"takes": self._takes(store)})
        if route == ("POST", "/api/cloud/upload"):
            return await self._upload(email, account, store, request.json())
        if route == ("POST", "/api/cloud/done"):
            return await self._done(email, account, store, request.json())
        if route == ("GET", "/api/cloud/download"):
            return await self._download(email, store, request.query.get("name", ""))
        if route == ("DELETE", "/api/cloud/files"):
            name = request.query.get("name", "")
            answer = await self._fault("delete", name)
            if answer is not None:
                return answer
            if not store.remove(name):
                return json_response({"error": "not found"}, 404)
            return json_response({})
        return json_response({"error": "no such endpoint"}, 404)

    def _account(self, request):
        token = bearer_of(request)
        return self.service.accounts.tokens.get(token) if token else None

    def _takes(self, store):
        sidecars = {name: (store.read(name), item["uploaded"])
                    for name, item in store.objects.items() if name.endswith(".json")}
        for name, ghost in store.ghosts.items():
            sidecars.setdefault(name, (ghost["data"], ghost["uploaded"]))
        takes = []
        for name, (data, uploaded) in sorted(sidecars.items()):
            try:
                value = json.loads(data.decode("utf-8"))
            except (UnicodeDecodeError, ValueError):
                continue
            if isinstance(value, dict):
                takes.append(dict(value, stem=name[:-5], uploaded=uploaded))
        return takes

    def _fault_for(self, step, name):
        """The fault that step and name meet, taken off the table when it
        fires only once."""
        key = (step, name) if (step, name) in self.faults else (step, "*")
        fault = self.faults.get(key)
        if fault is not None and fault["once"]:
            del self.faults[key]
        return fault

    async def _fault(self, step, name, fault=None):
        fault = fault or self._fault_for(step, name)
        if fault is None:
            return None
        if fault["delay_ms"]:
            await asyncio.sleep(fault["delay_ms"] / 1000.0)
        if fault["status"] is not None:
            return json_response({"error": "fault"}, fault["status"])
        if fault.get("url") is not None:
            return json_response({"url": fault["url"]})
        return None

    def _new_transfer(self, email, name, kind, data=None):
        transfer_id = os.urandom(8).hex()
        self.transfers[transfer_id] = {"email": email, "name": name, "kind": kind, "bytes": data,
                                       "sent": 0, "sending": False}
        return f"{self.service.base}/studio/cloud/{kind}/{transfer_id}"

    async def _upload(self, email, account, store, body):
        if body is None or not plain_name(body.get("name")) or not isinstance(body.get("size"), int) \
                or body["size"] < 0:
            return json_response({"error": "name and size wanted"}, 400)
        answer = await self._fault("upload", body["name"])
        if answer is not None:
            return answer
        if store.used_bytes + body["size"] > account["quota_bytes"]:
            return json_response({"error": "full"}, 507)
        return json_response({"url": self._new_transfer(email, body["name"], "put")})

    async def _transfer_put(self, transfer_id, data):
        transfer = self.transfers.get(transfer_id)
        if transfer is None or transfer["kind"] != "put":
            return json_response({"error": "not found"}, 404)
        answer = await self._fault("put", transfer["name"])
        if answer is not None:
            return answer
        transfer["bytes"] = data
        return json_response({})

    async def _done(self, email, account, store, body):
        name = body.get("name") if body is not None else None
        answer = await self._fault("done", name)
        if answer is not None:
            return answer
        for transfer_id, t in list(self.transfers.items()):
            if (t["email"], t["name"], t["kind"]) == (email, name, "put") and t["bytes"] is not None:
                del self.transfers[transfer_id]
                store.put(name, t["bytes"])
                account["used_bytes"] = store.used_bytes
                return json_response({})
        return json_response({"error": "not found"}, 404)

    async def _download(self, email, store, name):
        answer = await self._fault("download", name)
        if answer is not None:
            return answer
        if name not in store.objects:
            return json_response({"error": "not found"}, 404)
        return json_response({"url": self._new_transfer(email, name, "get", store.read(name))})

    async def _transfer_get(self, transfer_id):
        transfer = self.transfers.get(transfer_id)
        if transfer is None or transfer["kind"] != "get":
            return json_response({"error": "not found"}, 404)
        fault = self._fault_for("get", transfer["name"])
        answer = await self._fault("get", transfer["name"], fault)
        if answer is not None:
            return answer
        if fault is not None and fault["redirect"] is not None:
            return Response(302, b"", "text/plain", {"Location": fault["redirect"]})
        if fault is not None and fault["endless"]:
            return Endless(transfer)
        if fault is not None and fault["stall_after"] is not None:
            return Stalled(transfer["bytes"], fault["stall_after"], fault["stall_s"])
        return Response(200, transfer["bytes"], "application/octet-stream")


def control_routes(studio):
    """The studio's control endpoints of the cloud store, for control.py's
    table. The account is named by `email` (the studio's default account
    when left out)."""
    cloud = studio.service.cloud

    def email_of(request):
        return request.arg("email", "artist@studio.test")

    async def state(request):
        return json_response(cloud.state(email_of(request)))

    async def seed(request):
        name = request.arg("name", "")
        if not name:
            raise HttpError(400, "name wanted")
        cloud.seed(email_of(request), name, request.body, request.arg("uploaded", None, float))
        return json_response(cloud.state(email_of(request)))

    async def delete(request):
        return json_response({"removed": cloud.store_of(email_of(request)).remove(request.arg("name", ""))})

    async def fault(request):
        a = request.arg
        cloud.fault(a("step", ""), a("name", "*"), a("status", None, int), a("delay_ms", 0, int),
                    a("stall_after", None, int), a("stall_s", 0.0, float), a("url", None), a("redirect", None),
                    a("endless", False, flag), a("once", False, flag))
        return json_response({"faults": len(cloud.faults)})

    async def stale_listing(request):
        cloud.set_stale_listing(email_of(request), request.arg("on", True, flag))
        return json_response(cloud.state(email_of(request)))

    async def clear(request):
        cloud.clear_faults()
        return json_response({"faults": 0})

    return {
        ("GET", "/studio/cloud/state"): state,
        ("POST", "/studio/cloud/seed"): seed,
        ("POST", "/studio/cloud/delete"): delete,
        ("POST", "/studio/cloud/fault"): fault,
        ("POST", "/studio/cloud/faults/clear"): clear,
        ("POST", "/studio/cloud/stale-listing"): stale_listing,
    }


def flag(text):
    """A query flag: 1/true/yes or 0/false/no."""
    if text.lower() in ("1", "true", "yes"):
        return True
    if text.lower() in ("0", "false", "no"):
        return False
    raise ValueError(text)
