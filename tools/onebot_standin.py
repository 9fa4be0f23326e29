#!/usr/bin/env python3
"""Stand-in for a QQ bot's OneBot v11 forward WebSocket server, on 127.0.0.1.

Checks the access token, sends a lifecycle event to each new connection, then
the scripted events, pushes a sample group deal (its product picture and its
text) every N seconds when asked, and answers send_group_msg and
get_login_info (as account SELF_ID). Prints "listening on PORT" once it accepts
connections. Run it with Debian's /usr/bin/python3 (python3-websockets).

Control endpoints for tests (plain HTTP GET on the same port, no token):
  /_standin/actions            every action received so far but get_login_info,
                               as JSON
  /_standin/logins             how often get_login_info was asked
  /_standin/clients            how many connections are open
  /_standin/push?event=JSON    sends the event to every connection
  /_standin/push_bytes?hex=HEX sends the bytes as one text frame, unchecked, as
                               a bot that breaks UTF-8 would; with binary=1 as
                               one binary frame
  /_standin/drop               closes every connection
  /_standin/answer?mode=M&delay_ms=D
                               answers send_group_msg from now on with M: ok,
                               failed (retcode 1200), async (retcode 1) or
                               silent (no answer at all), each D ms after it
                               came (default 0)
  /_standin/push_deal?text=T&pictures=A,B&form=F&group=G&user=U
                               sends a group deal whose message is T after an
                               image of each named picture (F: array, the
                               default, or string with [CQ:image,...] codes);
                               G and U default to --group and --user
  /_standin/picture?name=N     the bytes the picture N is served with
  /_standin/picture_fetches    how often each picture was fetched, as JSON
  /_standin/release_pictures   lets held.png be answered

Pictures, as a bot's picture server gives them (GET /pictures/NAME, no token):
  product.png, product.jpg     a small image
  once.png                     the PNG the first time, then 403: an address
                               whose key has expired
  missing.jpg                  404
  huge.jpg                     20 MB that begin as a JPEG
  page.jpg                     an HTML page
  held.png                     the PNG, answered only once
                               /_standin/release_pictures was called
"""

import argparse
import asyncio
import binascii
import http
import itertools
import json
import struct
import sys
import time
import urllib.parse
import zlib

import websockets

SELF_ID = 2854196310

# Share tokens the conversion stand-in knows, so that a demo deal converts.
SAMPLE_DEALS = [
    "【今日爆款】保温杯 券后19.9元 ￥Ab3dEf5hIj7￥ 复制打开淘宝",
    "【限时秒杀】纯棉四件套 券后59元 ￥Zx9Wv8Ut7Sr￥ 复制打开淘宝",
    "【好价速抢】电动牙刷 券后39.9元 ￥DemoTok1234￥ 复制打开淘宝",
]


def png_bytes(width=4, height=3):
    """A small RGB PNG whose pixels follow a pattern the tests can rebuild."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + bytes(c for x in range(width) for c in (x * 60, y * 100, 200)) for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


# A 4x3 JPEG of the same pattern.
JPEG_BYTES = bytes.fromhex(
    "ffd8ffe000104a46494600010101006400640000ffdb0043000302020302020303030304030304050805050404050a070706"
    "080c0a0c0c0b0a0b0b0d0e12100d0e110e0b0b1016101113141515150c0f171816141812141514ffdb004301030404050405"
    "09050509140d0b0d141414141414141414141414141414141414141414141414141414141414141414141414141414141414"
    "1414141414141414ffc00011080003000403012200021101031101ffc4001f00000105010101010101000000000000000001"
    "02030405060708090a0bffc400b5100002010303020403050504040000017d01020300041105122131410613516107227114"
    "328191a1082342b1c11552d1f02433627282090a161718191a25262728292a3435363738393a434445464748494a53545556"
    "5758595a636465666768696a737475767778797a838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5"
    "b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9faffc4001f010003"
    "0101010101010101010000000000000102030405060708090a0bffc400b51100020102040403040705040400010277000102"
    "031104052131061241510761711322328108144291a1b1c109233352f0156272d10a162434e125f11718191a262728292a35"
    "363738393a434445464748494a535455565758595a636465666768696a737475767778797a82838485868788898a92939495"
    "969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae2e3e4e5e6e7e8e9ea"
    "f2f3f4f5f6f7f8f9faffda000c03010002110311003f00f51f87bf02fc03ff0008bdb7fc52f61ff7c9f41ef451457d1e2b31"
    "c6fb79fefe7bbfb4ff00ccf9bc8736cc3fb2b0dfed13f823f6a5dbd4ffd9")

PNG_BYTES = png_bytes()
HUGE_BYTES = JPEG_BYTES[:4] + b"\x00" * (20 * 1024 * 1024 - 4)
PAGE_BYTES = "<!DOCTYPE html><html><body>图片已过期</body></html>".encode("utf-8")
PICTURES = {"product.png": ("image/png", PNG_BYTES), "product.jpg": ("image/jpeg", JPEG_BYTES),
            "once.png": ("image/png", PNG_BYTES), "huge.jpg": ("image/jpeg", HUGE_BYTES),
            "page.jpg": ("text/html; charset=utf-8", PAGE_BYTES), "held.png": ("image/png", PNG_BYTES)}


class Bot:
    def __init__(self, args):
        self.args = args
        self.clients = set()
        self.actions = []
        self.answer_mode = "ok"
        self.answer_delay = 0.0
        self.logins = 0
        self.later = set()  # answers waiting for their delay
        self.message_ids = itertools.count(1001)
        self.deal_number = itertools.count(1)
        self.port = 0
        self.fetches = {}
        self.released = None  # an asyncio.Event, made inside the loop

    def event(self, **fields):
        base = {"time": int(time.time()), "self_id": SELF_ID}
        base.update(fields)
        return base

    def sample_deal(self):
        # Each with its product picture, as deals come.
        n = next(self.deal_number)
        text = "%s（第%d单）" % (SAMPLE_DEALS[(n - 1) % len(SAMPLE_DEALS)], n)
        return self.deal_with_pictures(text, ["product.png"], "array", self.args.group, self.args.user)

    def picture_url(self, name):
        # The bots' addresses carry a key; the & between them is what the
        # string form escapes.
        return "http://127.0.0.1:%d/pictures/%s?appid=1407&rkey=CAQSKAB6" % (self.port, name)

    def deal_with_pictures(self, text, names, form, group, user):
        message_id = next(self.message_ids)
        sender = {"user_id": user, "nickname": "发单员", "card": "", "role": "member"}
        segments = [{"type": "image", "data": {"file": name, "url": self.picture_url(name), "summary": "[图片]",
                                               "sub_type": 0}} for name in names]
        segments.append({"type": "text", "data": {"text": text}})
        codes = "".join("[CQ:image,file=%s,sub_type=0,url=%s]" % (name, self.picture_url(name).replace("&", "&amp;"))
                        for name in names)
        escaped = text.replace("&", "&amp;").replace("[", "&#91;").replace("]", "&#93;")
        message = codes + escaped if form == "string" else segments
        return self.event(post_type="message", message_type="group", sub_type="normal",
                          message_id=message_id, group_id=group, user_id=user,
                          message=message, raw_message=codes + escaped, font=0, sender=sender)

    async def picture(self, path):
        name = path[len("/pictures/"):]
        self.fetches[name] = self.fetches.get(name, 0) + 1
        if name == "held.png":
            await self.released.wait()
        if name == "once.png" and self.fetches[name] > 1:
            return self.response(http.HTTPStatus.FORBIDDEN, {"error": "rkey expired"})
        if name not in PICTURES:
            return self.response(http.HTTPStatus.NOT_FOUND, {"error": "no such picture"})
        kind, data = PICTURES[name]
        return http.HTTPStatus.OK, [("Content-Type", kind), ("Content-Length", str(len(data))),
                                    ("Connection", "close")], data

    async def broadcast(self, event):
        frame = event if isinstance(event, str) else json.dumps(event, ensure_ascii=False)
        for ws in list(self.clients):
            try:
                await ws.send(frame)
            except websockets.ConnectionClosed:
                pass
        return len(self.clients)

    def response(self, status, body):
        data = body if isinstance(body, bytes) else json.dumps(body, ensure_ascii=False).encode("utf-8")
        headers = [("Content-Type", "application/json; charset=utf-8"),
                   ("Content-Length", str(len(data))), ("Connection", "close")]
        return status, headers, data

    async def check(self, path, headers):
        url = urllib.parse.urlsplit(path)
        if url.path.startswith("/_standin/"):
            return await self.control(url.path, dict(urllib.parse.parse_qsl(url.query)))
        if url.path.startswith("/pictures/"):
            return await self.picture(url.path)
        if self.args.token and headers.get("Authorization", "") != "Bearer " + self.args.token:
            return self.response(http.HTTPStatus.UNAUTHORIZED, {"status": "failed", "retcode": 1403,
                                                                "message": "token verify failed"})
        return None

    async def control(self, path, query):
        if path == "/_standin/actions":
            return self.response(http.HTTPStatus.OK, self.actions)
        if path == "/_standin/clients":
            return self.response(http.HTTPStatus.OK, len(self.clients))
        if path == "/_standin/push":
            return self.response(http.HTTPStatus.OK, await self.broadcast(query.get("event", "")))
        if path == "/_standin/push_bytes":
            data = bytes.fromhex(query.get("hex", ""))
            opcode = 0x2 if query.get("binary") == "1" else 0x1
            sent = 0
            for ws in list(self.clients):
                try:
                    # Below ws.send, which would refuse bytes that are not UTF-8.
                    await ws.write_frame(True, opcode, data)
                    sent += 1
                except websockets.ConnectionClosed:
                    pass
            return self.response(http.HTTPStatus.OK, sent)
        if path == "/_standin/push_deal":
            names = [n for n in query.get("pictures", "").split(",") if n]
            event = self.deal_with_pictures(query.get("text", ""), names, query.get("form", "array"),
                                            int(query.get("group", self.args.group)),
                                            int(query.get("user", self.args.user)))
            return self.response(http.HTTPStatus.OK, await self.broadcast(event))
        if path == "/_standin/picture" and query.get("name") in PICTURES:
            return self.response(http.HTTPStatus.OK, binascii.hexlify(PICTURES[query["name"]][1]).decode())
        if path == "/_standin/release_pictures":
            self.released.set()
            return self.response(http.HTTPStatus.OK, True)
        if path == "/_standin/picture_fetches":
            return self.response(http.HTTPStatus.OK, self.fetches)
        if path == "/_standin/drop":
            closing = list(self.clients)
            for ws in closing:
                await ws.close(1001, "stand-in drops the connection")
            return self.response(http.HTTPStatus.OK, len(closing))
        if path == "/_standin/answer" and query.get("mode") in ("ok", "failed", "async", "silent"):
            self.answer_mode = query["mode"]
            self.answer_delay = int(query.get("delay_ms", "0")) / 1000.0
            return self.response(http.HTTPStatus.OK, self.answer_mode)
        if path == "/_standin/logins":
            return self.response(http.HTTPStatus.OK, self.logins)
        return self.response(http.HTTPStatus.NOT_FOUND, {"error": "unknown control"})

    def answer(self, action):
        echo = action.get("echo")
        if action.get("action") == "get_login_info":
            return {"status": "ok", "retcode": 0, "data": {"user_id": SELF_ID, "nickname": "转发机器人"},
                    "message": "", "wording": "", "echo": echo}
        if action.get("action") != "send_group_msg":
            return {"status": "failed", "retcode": 1404, "data": None, "message": "unsupported action",
                    "wording": "不支持的动作", "echo": echo}
        if self.answer_mode == "failed":
            return {"status": "failed", "retcode": 1200, "data": None, "message": "send failed",
                    "wording": "消息发送失败", "echo": echo}
        if self.answer_mode == "async":
            return {"status": "async", "retcode": 1, "data": None, "message": "", "wording": "", "echo": echo}
        return {"status": "ok", "retcode": 0, "data": {"message_id": next(self.message_ids)},
                "message": "", "wording": "", "echo": echo}

    async def serve_client(self, ws, path=None):
        self.clients.add(ws)
        try:
            await ws.send(json.dumps(self.event(post_type="meta_event", meta_event_type="lifecycle",
                                                sub_type="connect")))
            for event in self.args.scripted:
                await ws.send(json.dumps(event, ensure_ascii=False))
            async for frame in ws:
                try:
                    action = json.loads(frame)
                except ValueError:
                    continue
                if not isinstance(action, dict) or "action" not in action:
                    continue
                if action.get("action") == "get_login_info":
                    self.logins += 1
                    await ws.send(json.dumps(self.answer(action), ensure_ascii=False))
                    continue
                self.actions.append(action)
                if self.answer_mode == "silent":
                    continue
                if self.answer_delay > 0:
                    # Later answers do not hold the frames behind them.
                    task = asyncio.create_task(self.answer_later(ws, self.answer(action), self.answer_delay))
                    self.later.add(task)
                    task.add_done_callback(self.later.discard)
                    continue
                await ws.send(json.dumps(self.answer(action), ensure_ascii=False))
        except websockets.ConnectionClosed:
            pass
        finally:
            self.clients.discard(ws)

    async def answer_later(self, ws, answer, delay):
        await asyncio.sleep(delay)
        try:
            await ws.send(json.dumps(answer, ensure_ascii=False))
        except websockets.ConnectionClosed:
            pass

    async def every(self, seconds, make):
        while True:
            await asyncio.sleep(seconds)
            if self.clients:
                await self.broadcast(make())


async def run(args):
    bot = Bot(args)
    bot.released = asyncio.Event()
    async with websockets.serve(bot.serve_client, "127.0.0.1", args.port, process_request=bot.check,
                                max_size=None) as server:
        bot.port = server.sockets[0].getsockname()[1]
        print("listening on %d" % bot.port, flush=True)
        tasks = []
        if args.deal_every > 0:
            tasks.append(asyncio.create_task(bot.every(args.deal_every, bot.sample_deal)))
        if args.heartbeat > 0:
            tasks.append(asyncio.create_task(bot.every(args.heartbeat, lambda: bot.event(
                post_type="meta_event", meta_event_type="heartbeat", interval=args.heartbeat * 1000,
                status={"online": True, "good": True}))))
        await asyncio.Future()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--token", default="", help="access token the client must send")
    parser.add_argument("--events", help="JSON file: a list of events sent to each new connection")
    parser.add_argument("--deal-every", type=float, default=0, help="seconds between sample deals; 0 for none")
    parser.add_argument("--heartbeat", type=float, default=0, help="seconds between heartbeats; 0 for none")
    parser.add_argument("--group", type=int, default=123456, help="group the sample deals come from")
    parser.add_argument("--user", type=int, default=10001, help="sender of the sample deals")
    args = parser.parse_args()
    args.scripted = []
    if args.events:
        with open(args.events, encoding="utf-8") as f:
            args.scripted = json.load(f)
    try:
        asyncio.run(run(args))
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
