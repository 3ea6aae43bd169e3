"""The service's invites over real HTTP: made by a control call, listed
newest first to their own account only, declined, a producer stopped; and
the per-path status overrides and holds, and the request headers in the log."""
import asyncio
import hashlib
import json
import os
import sys
import unittest
import urllib.error
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)

import invites  # noqa: E402
from service import HttpServer, Service, json_response  # noqa: E402


def http(method, url, token=None):
    headers = {"Content-Type": "application/json"}
    if token is not None:
        headers["Authorization"] = "Bearer " + token
    request = urllib.request.Request(url, method=method, headers=headers)
    try:
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.status, json.loads(answer.read())
    except urllib.error.HTTPError as error:
        return error.code, json.loads(error.read())


class InviteService(unittest.IsolatedAsyncioTestCase):
    async def asyncSetUp(self):
        self.service = Service()
        self.addCleanup(self.service.cloud.close)
        routes = invites.control_routes(self.service)

        async def handle(request):
            answer = await self.service.api(request)
            if answer is not None:
                self.service.log(request, answer.status)
                return answer
            route = routes.get((request.method, request.path))
            return await route(request) if route else json_response({"error": "no such endpoint"}, 404)

        self.http = HttpServer(handle)
        port = await self.http.start()
        self.service.base = f"http://127.0.0.1:{port}"
        self.mira = self.service.accounts.make_token(email="mira@studio.test")
        self.kim = self.service.accounts.make_token(email="kim@studio.test")

    async def asyncTearDown(self):
        await self.http.stop()

    async def call(self, method, route, bearer=None, **query):
        url = self.service.base + route + ("?" + urllib.parse.urlencode(query) if query else "")
        return await asyncio.to_thread(http, method, url, bearer)

    async def invite(self, token, producer, code, **more):
        return await self.call("POST", "/studio/invites", token=token, producer=producer, code=code, **more)

    async def listed(self, token):
        status, answer = await self.call("GET", "/api/invites", token)
        self.assertEqual(status, 200, answer)
        return [(i["id"], i["producer"], i["code"]) for i in answer["invites"]]

    async def test_invites_are_listed_newest_first_to_their_own_account_only(self):
        await self.invite(self.mira, "Dex", "ABCD2345")
        await self.invite(self.kim, "Dex", "ABCD2345")
        status, made = await self.invite(self.mira, "Ora", "wxyz-7890", id=0)
        self.assertEqual((status, made), (200, {"id": 0, "producer": "Ora", "code": "wxyz-7890"}))

        self.assertEqual(await self.listed(self.mira), [(0, "Ora", "wxyz-7890"), (1, "Dex", "ABCD2345")])
        self.assertEqual(await self.listed(self.kim), [(2, "Dex", "ABCD2345")])
        for token in (None, "", "not-a-token"):
            self.assertEqual((await self.call("GET", "/api/invites", token))[0], 401, token)
        self.assertEqual((await self.invite("not-a-token", "Dex", "ABCD2345"))[0], 404)

    async def test_a_declined_invite_goes_and_only_its_own_account_can_decline_it(self):
        await self.invite(self.mira, "Dex", "ABCD2345")
        await self.invite(self.mira, "Ora", "WXYZ7890")
        self.assertEqual((await self.call("DELETE", "/api/invites/1", self.kim))[0], 404)
        self.assertEqual((await self.call("DELETE", "/api/invites/1", self.mira))[0], 200)
        self.assertEqual((await self.call("DELETE", "/api/invites/1", self.mira))[0], 404)
        self.assertEqual((await self.call("DELETE", "/api/invites/x", self.mira))[0], 404)
        self.assertEqual(await self.listed(self.mira), [(2, "Ora", "WXYZ7890")])

    async def test_stopping_a_producer_by_one_of_its_invites_refuses_its_invites_to_that_account(self):
        await self.invite(self.mira, "Dex", "ABCD2345")
        await self.invite(self.mira, "Ora", "WXYZ7890")
        await self.invite(self.mira, "Dex", "EFGH2345")

        status, answer = await self.call("DELETE", "/api/producers/3", self.mira)
        self.assertEqual((status, answer), (200, {"producer": "Dex"}))
        self.assertEqual(await self.listed(self.mira), [(2, "Ora", "WXYZ7890")])
        self.assertEqual((await self.invite(self.mira, "Dex", "ABCD2345"))[0], 403)
        self.assertEqual((await self.invite(self.kim, "Dex", "ABCD2345"))[0], 200, "other artists are not affected")
        self.assertEqual((await self.call("DELETE", "/api/producers/3", self.mira))[0], 404)

    async def test_a_status_override_answers_instead_until_it_is_removed(self):
        await self.invite(self.mira, "Dex", "ABCD2345")
        await self.call("POST", "/studio/service/rule", path="/api/invites", status=500)
        self.assertEqual(await self.call("GET", "/api/invites", self.mira), (500, {"error": "overridden"}))
        await self.call("POST", "/studio/service/rule", path="/api/invites", status=0)
        self.assertEqual(await self.listed(self.mira), [(1, "Dex", "ABCD2345")])
        self.assertEqual((await self.call("POST", "/studio/service/rule", path="/studio/x", status=500))[0], 400)

    async def test_a_held_path_answers_only_once_released(self):
        await self.call("POST", "/studio/service/rule", path="/api/invites", hold="1")
        asked = asyncio.create_task(self.call("GET", "/api/invites", self.mira))
        for _ in range(100):
            if self.service.rules.waiting.get("/api/invites"):
                break
            await asyncio.sleep(0.02)
        self.assertEqual((await self.call("GET", "/studio/service/rules"))[1]["waiting"], {"/api/invites": 1})
        self.assertFalse(asked.done())
        # Other paths are not held.
        self.assertEqual((await self.call("GET", "/api/me", self.mira))[0], 200)

        await self.invite(self.mira, "Dex", "ABCD2345")
        await self.call("POST", "/studio/service/rule", path="/api/invites", hold="0")
        status, answer = await asyncio.wait_for(asked, 10)
        self.assertEqual((status, answer["invites"][0]["producer"]), (200, "Dex"), "answered as things are now")
        self.assertEqual((await self.call("GET", "/studio/service/rules"))[1]["held"], {"/api/invites": 1})

    async def test_the_log_keeps_the_request_headers_with_the_token_as_its_digest(self):
        await self.call("GET", "/api/invites", self.mira)
        logged = self.service.requests[-1]
        digest = "sha256:" + hashlib.sha256(self.mira.encode()).hexdigest()
        self.assertEqual(logged["headers"]["authorization"], "Bearer " + digest)
        self.assertEqual(logged["headers"]["content-type"], "application/json")
        self.assertNotIn(self.mira, json.dumps(self.service.requests))


if __name__ == "__main__":
    unittest.main()
