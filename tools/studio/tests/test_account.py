"""The service's sign-in exchanges over real HTTP: device-code start and
polling, the account endpoint and sign-out, with the studio's test hooks and
a clock the tests move by hand."""
import asyncio
import hashlib
import json
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)

from service import HttpServer, Service, json_response  # noqa: E402
from service_client import http  # noqa: E402


class Clock:
    def __init__(self):
        self.now = 1000.0

    def __call__(self):
        return self.now


class AccountService(unittest.IsolatedAsyncioTestCase):
    async def asyncSetUp(self):
        self.clock = Clock()
        self.service = Service(self.clock)
        self.addCleanup(self.service.cloud.close)
        self.accounts = self.service.accounts

        async def handle(request):
            answer = await self.service.api(request)
            if answer is None:
                return json_response({"error": "no such endpoint"}, 404)
            self.service.log(request, answer.status)
            return answer

        self.http = HttpServer(handle)
        port = await self.http.start()
        self.service.base = f"http://127.0.0.1:{port}"

    async def asyncTearDown(self):
        await self.http.stop()

    async def call(self, method, path, body=None, token=None):
        status, data = await asyncio.to_thread(http, method, self.service.base + path, body, token)
        try:
            return status, json.loads(data)
        except ValueError:
            return status, data.decode()

    async def start(self):
        status, answer = await self.call("POST", "/api/device/start", {"app": "artist"}, token="")
        self.assertEqual(status, 200, answer)
        return answer

    async def poll(self, device_code):
        return await self.call("POST", "/api/device/poll", {"device_code": device_code}, token="")

    async def test_an_approved_code_hands_over_its_token_once_and_the_token_opens_the_account(self):
        started = await self.start()
        self.assertEqual(set(started), {"device_code", "user_code", "url", "expires_in", "interval"})
        self.assertEqual(started["url"], f"{self.service.base}/device?code={started['user_code']}")
        self.assertEqual((started["interval"], started["expires_in"]), (1, 600))

        self.assertEqual(await self.poll(started["device_code"]), (200, {"status": "pending"}))
        approved = self.accounts.approve(started["user_code"], email="mira@example.com",
                                         quota_bytes=20_000_000_000, used_bytes=3_000_000)
        status, answer = await self.poll(started["device_code"])
        self.assertEqual((status, answer), (200, {"status": "ok", "token": approved["token"]}))
        # Traded once: the code is spent.
        self.assertEqual((await self.poll(started["device_code"]))[0], 404)

        status, me = await self.call("GET", "/api/me", token=answer["token"])
        self.assertEqual(status, 200)
        self.assertEqual(me, {"email": "mira@example.com",
                              "cloud": {"quota_bytes": 20_000_000_000, "used_bytes": 3_000_000}})
        self.assertEqual(self.accounts.state()["devices"][0]["app"], "artist")

    async def test_the_sign_in_page_approves_the_code_shown_on_it(self):
        started = await self.start()
        status, page = await self.call("GET", "/device?code=" + started["user_code"])
        self.assertEqual(status, 200)
        self.assertIn(started["user_code"], page)
        self.assertIn("Approve", page)
        await self.call("POST", "/device/approve?code=" + started["user_code"])
        status, answer = await self.poll(started["device_code"])
        self.assertEqual(answer["status"], "ok")
        self.assertEqual((await self.call("GET", "/api/me", token=answer["token"]))[0], 200)

    async def test_a_code_expires_by_the_clock_or_by_the_hook_and_never_before(self):
        self.accounts.configure({"expires_in": 30})
        first = await self.start()
        second = await self.start()
        self.clock.now += 29.9
        self.assertEqual((await self.poll(first["device_code"]))[1], {"status": "pending"})
        self.accounts.expire(second["user_code"])
        self.assertEqual((await self.poll(second["device_code"]))[1], {"status": "expired"})
        self.clock.now += 0.1
        self.assertEqual((await self.poll(first["device_code"]))[1], {"status": "expired"})
        # Nothing is waiting any more: an approval finds nobody.
        self.assertIsNone(self.accounts.approve())

    async def test_refusals_of_the_device_endpoints(self):
        cases = [
            ("start without an app", "POST", "/api/device/start", {}, 400),
            ("start with an empty app", "POST", "/api/device/start", {"app": ""}, 400),
            ("poll of a code never given out", "POST", "/api/device/poll", {"device_code": "nope"}, 404),
            ("poll without a code", "POST", "/api/device/poll", {}, 404),
        ]
        for name, method, path, body, wanted in cases:
            with self.subTest(name):
                self.assertEqual((await self.call(method, path, body, token=""))[0], wanted)

    async def test_unknown_tokens_are_refused_and_sign_out_forgets_a_known_one(self):
        token = self.accounts.make_token(email="kim@example.com")
        for name, sent in [("no header", None), ("empty", ""), ("unknown", "x" + token)]:
            with self.subTest(name):
                self.assertEqual((await self.call("GET", "/api/me", token=sent))[0], 401)
                self.assertEqual((await self.call("POST", "/api/signout", {}, token=sent))[0], 401)

        self.assertEqual(await self.call("POST", "/api/signout", {}, token=token), (200, {}))
        self.assertEqual((await self.call("GET", "/api/me", token=token))[0], 401)
        self.assertEqual(self.accounts.state()["signedOut"],
                         ["sha256:" + hashlib.sha256(token.encode()).hexdigest()])

        other = self.accounts.make_token()
        self.assertEqual(self.accounts.revoke(other), 1)
        self.assertEqual((await self.call("GET", "/api/me", token=other))[0], 401)

    async def test_the_log_keeps_bearer_tokens_as_digests_only(self):
        token = self.accounts.make_token()
        await self.call("GET", "/api/me", token=token)
        await self.call("GET", "/api/me", token="")
        await self.call("GET", "/api/me")
        bearers = [r["bearer"] for r in self.service.requests]
        self.assertEqual(bearers, ["sha256:" + hashlib.sha256(token.encode()).hexdigest(), "", None])
        self.assertNotIn(token, json.dumps(self.service.requests))

    async def test_configured_answers_statuses_and_delays(self):
        self.accounts.configure({"interval": 30, "expires_in": None, "url": "javascript:alert(1)"})
        started = await self.start()
        self.assertEqual(started["interval"], 30)
        self.assertNotIn("expires_in", started)
        self.assertEqual(started["url"], "javascript:alert(1)")

        self.accounts.configure({"start_status": 503})
        self.assertEqual((await self.call("POST", "/api/device/start", {"app": "artist"}))[0], 503)

        self.accounts.configure({"me_delay_ms": 300, "me_status": 500})
        began = time.monotonic()
        self.assertEqual((await self.call("GET", "/api/me", token=self.accounts.make_token()))[0], 500)
        self.assertGreaterEqual(time.monotonic() - began, 0.3)

        with self.assertRaises(Exception):
            self.accounts.configure({"no_such_setting": 1})

    async def test_polls_are_logged_at_their_arrival_not_after_their_delay(self):
        started = await self.start()
        self.accounts.configure({"poll_delay_ms": 200})
        self.clock.now += 5
        await self.poll(started["device_code"])
        poll = self.service.requests[-1]
        self.assertEqual(poll["path"], "/api/device/poll")
        self.assertEqual(poll["t"], 5.0)
        self.assertEqual(self.accounts.state()["devices"][0]["polls"], [5.0])


if __name__ == "__main__":
    unittest.main()
