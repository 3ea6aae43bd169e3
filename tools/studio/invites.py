"""Producer invites on the stand-in service, and answers a test can bend per
path.

API (Authorization: Bearer TOKEN of an account the service knows, else 401
{"error": "unknown token"}):
- GET /api/invites: 200 {"invites": [{"id", "producer", "code"}, ...]}, the
  account's invites newest first.
- DELETE /api/invites/ID: 200 {} and the invite is gone; 404 when the account
  has no invite of that id.
- DELETE /api/producers/ID: ID names one of the account's invites, as the
  app sends it; that invite's producer may no longer invite the account, and
  the producer's invites to it go. 200 {"producer"}; 404 for an id the
  account has no invite of.

Per-path rules, for any /api/ path: a status override answers every request
to the path with that status (and {"error": "overridden"}) instead of the
real answer; a hold keeps each request to the path waiting until it is
released (at most HOLD_LIMIT seconds), then answers it as usual.
"""
import asyncio

# Imported whole, not by name: the service imports this module in turn.
import service

HOLD_LIMIT = 60.0


class Invites:
    """Invites to the accounts of the service's tokens. Ids count from 1 in
    the order the invites are made, unless a test names one (0, or one
    already used, to see how the app takes it)."""

    def __init__(self, accounts):
        self.accounts = accounts
        self.invites = []    # {"id", "producer", "producer_id", "code", "to": token}, oldest first
        self.stopped = {}    # token -> producer ids that may no longer invite it
        self.next_id = 1

    # ---------------------------------------------------------- test hooks

    def create(self, token, producer, code, invite_id=None, producer_id=None):
        """The invite made, or an HttpError: 404 for a token the service does
        not know, 403 when the account stopped this producer's invites."""
        if token not in self.accounts.tokens:
            raise service.HttpError(404, "unknown token")
        producer_id = producer_id if producer_id is not None else producer
        if producer_id in self.stopped.get(token, set()):
            raise service.HttpError(403, "this artist stopped the producer's invites")
        if invite_id is None:
            invite_id = self.next_id
        self.next_id = max(self.next_id, invite_id + 1)
        invite = {"id": invite_id, "producer": producer, "producer_id": producer_id, "code": code, "to": token}
        self.invites.append(invite)
        return self._shown(invite)

    def state(self):
        return {"invites": [dict(self._shown(i), to=service.token_digest(i["to"])) for i in reversed(self.invites)],
                "stopped": {service.token_digest(t): sorted(p) for t, p in self.stopped.items()}}

    def clear(self):
        gone = len(self.invites)
        self.invites = []
        return gone

    # ---------------------------------------------------------------- API

    def api(self, request, token):
        """The answer for an invites path; None when the path is not one."""
        route = (request.method, request.path)
        deleting = request.method == "DELETE" and request.path.startswith(("/api/invites/", "/api/producers/"))
        if route != ("GET", "/api/invites") and not deleting:
            return None
        if not token or token not in self.accounts.tokens:
            return service.json_response({"error": "unknown token"}, 401)
        if route == ("GET", "/api/invites"):
            return service.json_response({"invites": [self._shown(i) for i in reversed(self.invites) if i["to"] == token]})
        invite = self._find(token, request.path.rsplit("/", 1)[1])
        if invite is None:
            return service.json_response({"error": "no such invite"}, 404)
        if request.path.startswith("/api/invites/"):
            self.invites.remove(invite)
            return service.json_response({})
        self.stopped.setdefault(token, set()).add(invite["producer_id"])
        self.invites = [i for i in self.invites
                        if not (i["to"] == token and i["producer_id"] == invite["producer_id"])]
        return service.json_response({"producer": invite["producer"]})

    def _find(self, token, text):
        try:
            wanted = int(text)
        except ValueError:
            return None
        return next((i for i in reversed(self.invites) if i["to"] == token and i["id"] == wanted), None)

    @staticmethod
    def _shown(invite):
        return {"id": invite["id"], "producer": invite["producer"], "code": invite["code"]}


class PathRules:
    """Status overrides and holds by request path."""

    def __init__(self):
        self.status = {}     # path -> status
        self.holds = {}      # path -> asyncio.Event, set on release
        self.waiting = {}    # path -> requests held now
        self.held = {}       # path -> requests held so far

    def set(self, path, status=None, hold=None):
        if not path.startswith("/api/"):
            raise service.HttpError(400, "rules are for /api/ paths")
        if status is not None:
            if status == 0:
                self.status.pop(path, None)
            elif 100 <= status <= 599:
                self.status[path] = status
            else:
                raise service.HttpError(400, "status is 100 to 599, or 0 for none")
        if hold is True and path not in self.holds:
            self.holds[path] = asyncio.Event()
        if hold is False:
            self.release(path)
        return self.state()

    def release(self, path):
        event = self.holds.pop(path, None)
        if event is not None:
            event.set()
        return event is not None

    def state(self):
        return {"status": dict(self.status), "holds": sorted(self.holds),
                "waiting": dict(self.waiting), "held": dict(self.held)}

    async def before(self, request):
        """Waits while the path is held; the overriding answer, or None."""
        event = self.holds.get(request.path)
        if event is not None:
            self.waiting[request.path] = self.waiting.get(request.path, 0) + 1
            self.held[request.path] = self.held.get(request.path, 0) + 1
            try:
                await asyncio.wait_for(event.wait(), HOLD_LIMIT)
            except asyncio.TimeoutError:
                pass
            finally:
                self.waiting[request.path] -= 1
        status = self.status.get(request.path)
        if status is not None:
            return service.json_response({"error": "overridden"}, status)
        return None


def control_routes(studio_service):
    """The control endpoints for invites and path rules, for the studio's
    route table:
    - POST /studio/invites?token=T&producer=P&code=C[&id=N][&producer_id=K]:
      an invite to the account of T, 200 {"id", "producer", "code"}; 404 for
      a token the service does not know, 403 when the account stopped that
      producer (K, by default P). The fields go out as given.
    - GET /studio/invites: every invite, newest first (the account as its
      token's digest), and each account's stopped producers.
    - DELETE /studio/invites: removes every invite.
    - POST /studio/service/rule?path=P[&status=S][&hold=1|0]: S overrides
      P's answers (0 removes the override); hold=1 holds its requests,
      hold=0 releases them. GET /studio/service/rules: the rules, and how
      many requests each path holds now ("waiting") and has held ("held").
    """
    invites_, rules = studio_service.invites, studio_service.rules

    async def create(request):
        a = request.arg
        if not a("token") or a("producer") is None or a("code") is None:
            raise service.HttpError(400, "token, producer and code wanted")
        return service.json_response(invites_.create(a("token"), a("producer"), a("code"),
                                                     a("id", None, int), a("producer_id")))

    async def state(request):
        return service.json_response(invites_.state())

    async def clear(request):
        return service.json_response({"removed": invites_.clear()})

    async def rule(request):
        a = request.arg
        hold = a("hold")
        return service.json_response(rules.set(a("path", ""), a("status", None, int),
                                               None if hold is None else hold == "1"))

    async def rules_state(request):
        return service.json_response(rules.state())

    return {("POST", "/studio/invites"): create,
            ("GET", "/studio/invites"): state,
            ("DELETE", "/studio/invites"): clear,
            ("POST", "/studio/service/rule"): rule,
            ("GET", "/studio/service/rules"): rules_state}
