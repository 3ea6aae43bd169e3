"""The service's cloud storage over real HTTP: an upload in three steps, the
listing, the download through a handed-out URL, the deleted list, the quota's
507 and the per-name faults that tests of the app build on."""
import asyncio
import json
import os
import sys
import unittest
import urllib.parse
from http.client import HTTPConnection

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, HERE)

from service import HttpServer, Service, json_response  # noqa: E402
from service_client import http  # noqa: E402


class CloudStoreService(unittest.IsolatedAsyncioTestCase):
    async def asyncSetUp(self):
        self.service = Service()

        async def handle(request):
            answer = await self.service.api(request)
            return answer if answer is not None else json_response({"error": "no such endpoint"}, 404)

        self.http = HttpServer(handle)
        port = await self.http.start()
        self.service.base = f"http://127.0.0.1:{port}"
        self.token = self.service.accounts.make_token(email="mira@example.com", quota_bytes=1000)

    async def asyncTearDown(self):
        await self.http.stop()
        self.service.cloud.close()

    async def call(self, method, path, body=None, token=None, raw=None, absolute=False):
        url = path if absolute else self.service.base + path
        status, data = await asyncio.to_thread(http, method, url, body, token, raw)
        try:
            return status, json.loads(data)
        except ValueError:
            return status, data

    async def upload(self, name, data):
        status, answer = await self.call("POST", "/api/cloud/upload", {"name": name, "size": len(data)}, self.token)
        if status != 200:
            return status
        status, _ = await self.call("PUT", answer["url"], raw=data, absolute=True)
        self.assertEqual(status, 200)
        return (await self.call("POST", "/api/cloud/done", {"name": name}, self.token))[0]

    async def test_an_upload_is_listed_downloaded_and_deleted_for_good(self):
        sidecar = json.dumps({"song": "s1", "songName": "Demo", "startBar": 3}).encode()
        self.assertEqual(await self.upload("take-1-bar3.flac", b"fLaC" + b"x" * 100), 200)
        self.assertEqual(await self.upload("take-1-bar3.json", sidecar), 200)

        status, files = await self.call("GET", "/api/cloud/files", token=self.token)
        self.assertEqual(status, 200)
        self.assertEqual([f["name"] for f in files["files"]], ["take-1-bar3.flac", "take-1-bar3.json"])
        self.assertTrue(all(isinstance(f["uploaded"], float) for f in files["files"]))
        self.assertEqual(files["deleted"], [])

        status, takes = await self.call("GET", "/api/cloud/takes", token=self.token)
        self.assertEqual(takes["takes"][0]["stem"], "take-1-bar3")
        self.assertEqual(takes["takes"][0]["songName"], "Demo")

        status, answer = await self.call("GET", "/api/cloud/download?name=take-1-bar3.json", token=self.token)
        self.assertEqual(status, 200)
        self.assertEqual(await self.call("GET", answer["url"], absolute=True), (200, json.loads(sidecar)))

        self.assertEqual((await self.call("DELETE", "/api/cloud/files?name=take-1-bar3.flac", token=self.token))[0],
                         200)
        status, files = await self.call("GET", "/api/cloud/files", token=self.token)
        self.assertEqual([f["name"] for f in files["files"]], ["take-1-bar3.json"])
        self.assertEqual(files["deleted"], ["take-1-bar3.flac"])
        self.assertEqual((await self.call("GET", "/api/cloud/download?name=take-1-bar3.flac",
                                          token=self.token))[0], 404)

    async def test_the_quota_unknown_tokens_and_names_that_are_no_file_name_are_refused(self):
        self.assertEqual(await self.upload("big.flac", b"x" * 900), 200)
        self.assertEqual(await self.upload("more.flac", b"x" * 200), 507)
        self.assertEqual((await self.call("GET", "/api/cloud/files", token="nobody"))[0], 401)
        for name in ("../x.flac", ".hidden.flac", "a/b.flac", "bell\x07.flac", ""):
            status, _ = await self.call("POST", "/api/cloud/upload", {"name": name, "size": 1}, self.token)
            self.assertEqual(status, 400, name)

    async def test_a_put_without_done_stores_nothing_and_faults_hit_their_name_only(self):
        status, answer = await self.call("POST", "/api/cloud/upload", {"name": "a.flac", "size": 3}, self.token)
        await self.call("PUT", answer["url"], raw=b"abc", absolute=True)
        status, files = await self.call("GET", "/api/cloud/files", token=self.token)
        self.assertEqual(files["files"], [])

        self.service.cloud.fault("download", "b.json", status=500)
        self.service.cloud.seed("mira@example.com", "b.json", b"{}")
        self.service.cloud.seed("mira@example.com", "c.json", b"{}")
        self.assertEqual((await self.call("GET", "/api/cloud/download?name=b.json", token=self.token))[0], 500)
        self.assertEqual((await self.call("GET", "/api/cloud/download?name=c.json", token=self.token))[0], 200)

    async def storage_url(self, name):
        status, answer = await self.call("GET", "/api/cloud/download?name=" + name, token=self.token)
        self.assertEqual(status, 200)
        return urllib.parse.urlsplit(answer["url"])

    async def test_a_storage_get_can_redirect_or_send_without_end_until_the_client_goes(self):
        self.service.cloud.seed("mira@example.com", "a.flac", b"fLaC" + b"x" * 100)
        self.service.cloud.fault("get", "a.flac", redirect="ftp://127.0.0.1/a.flac")
        url = await self.storage_url("a.flac")
        status, location = await asyncio.to_thread(head_of, url)
        self.assertEqual((status, location), (302, "ftp://127.0.0.1/a.flac"))

        self.service.cloud.fault("get", "a.flac", endless=True)
        url = await self.storage_url("a.flac")
        self.assertEqual(await asyncio.to_thread(read_some, url, 1 << 20), (None, 1 << 20))
        sent = None
        for _ in range(100):
            transfer = self.service.cloud.state("mira@example.com")["transfers"][-1]
            if not transfer["sending"]:
                sent = transfer["sent"]
                break
            await asyncio.sleep(0.05)
        self.assertIsNotNone(sent, "the body goes on after the client went")
        self.assertGreaterEqual(sent, 1 << 20)

    async def test_a_fault_once_fires_once_and_a_stale_listing_keeps_deleted_takes(self):
        self.service.cloud.seed("mira@example.com", "t.json", b'{"song": "s"}')
        self.service.cloud.seed("mira@example.com", "u.json", b'{"song": "s"}')
        self.service.cloud.fault("delete", "t.json", status=500, once=True)
        delete = "/api/cloud/files?name=t.json"
        self.assertEqual((await self.call("DELETE", delete, token=self.token))[0], 500)
        self.assertEqual((await self.call("DELETE", delete, token=self.token))[0], 200)
        self.assertEqual(self.service.cloud.faults, {})

        self.service.cloud.set_stale_listing("mira@example.com", True)
        self.assertEqual((await self.call("DELETE", "/api/cloud/files?name=u.json", token=self.token))[0], 200)
        _, takes = await self.call("GET", "/api/cloud/takes", token=self.token)
        self.assertEqual([t["stem"] for t in takes["takes"]], ["u"])
        _, files = await self.call("GET", "/api/cloud/files", token=self.token)
        self.assertEqual(files["files"], [])
        self.service.cloud.set_stale_listing("mira@example.com", False)
        _, takes = await self.call("GET", "/api/cloud/takes", token=self.token)
        self.assertEqual(takes["takes"], [])


def head_of(url):
    """Status and Location of a GET, no redirection followed."""
    connection = HTTPConnection(url.hostname, url.port, timeout=10)
    connection.request("GET", url.path)
    answer = connection.getresponse()
    connection.close()
    return answer.status, answer.getheader("Location")


def read_some(url, count):
    """Reads `count` bytes of a GET's body and goes: its declared length and
    how many bytes came."""
    connection = HTTPConnection(url.hostname, url.port, timeout=10)
    connection.request("GET", url.path)
    answer = connection.getresponse()
    got = len(answer.read(count))
    length = answer.getheader("Content-Length")
    connection.close()
    return length, got


if __name__ == "__main__":
    unittest.main()
