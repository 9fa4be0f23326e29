#!/usr/bin/env python3
"""Stand-in for a QQ bot's OneBot v11 forward WebSocket server, on 127.0.0.1.

Checks the access token, sends a lifecycle event to each new connection, then
the scripted events, pushes a sample group deal every N seconds when asked,
and answers send_group_msg. Prints "listening on PORT" once it accepts
connections. Run it with Debian's /usr/bin/python3 (python3-websockets).

Control endpoints for tests (plain HTTP GET on the same port, no token):
  /_standin/actions            every action received so far, as JSON
  /_standin/clients            how many connections are open
  /_standin/push?event=JSON    sends the event to every connection
  /_standin/push_bytes?hex=HEX sends the bytes as one text frame, unchecked, as
                               a bot that breaks UTF-8 would
  /_standin/drop               closes every connection
  /_standin/answer?mode=M      answers actions from now on with M: ok, failed
                               or silent (no answer at all)
"""

import argparse
import asyncio
import http
import itertools
import json
import sys
import time
import urllib.parse

import websockets

SELF_ID = 2854196310

# Share tokens the conversion stand-in knows, so that a demo deal converts.
SAMPLE_DEALS = [
    "【今日爆款】保温杯 券后19.9元 ￥Ab3dEf5hIj7￥ 复制打开淘宝",
    "【限时秒杀】纯棉四件套 券后59元 ￥Zx9Wv8Ut7Sr￥ 复制打开淘宝",
    "【好价速抢】电动牙刷 券后39.9元 ￥DemoTok1234￥ 复制打开淘宝",
]


class Bot:
    def __init__(self, args):
        self.args = args
        self.clients = set()
        self.actions = []
        self.answer_mode = "ok"
        self.message_ids = itertools.count(1001)
        self.deal_number = itertools.count(1)

    def event(self, **fields):
        base = {"time": int(time.time()), "self_id": SELF_ID}
        base.update(fields)
        return base

    def sample_deal(self):
        n = next(self.deal_number)
        text = "%s（第%d单）" % (SAMPLE_DEALS[(n - 1) % len(SAMPLE_DEALS)], n)
        message_id = next(self.message_ids)
        sender = {"user_id": self.args.user, "nickname": "发单员", "card": "", "role": "member"}
        return self.event(post_type="message", message_type="group", sub_type="normal",
                          message_id=message_id, group_id=self.args.group, user_id=self.args.user,
                          message=[{"type": "text", "data": {"text": text}}], raw_message=text,
                          font=0, sender=sender)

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
            sent = 0
            for ws in list(self.clients):
                try:
                    # Below ws.send, which would refuse bytes that are not UTF-8.
                    await ws.write_frame(True, 0x1, data)
                    sent += 1
                except websockets.ConnectionClosed:
                    pass
            return self.response(http.HTTPStatus.OK, sent)
        if path == "/_standin/drop":
            closing = list(self.clients)
            for ws in closing:
                await ws.close(1001, "stand-in drops the connection")
            return self.response(http.HTTPStatus.OK, len(closing))
        if path == "/_standin/answer" and query.get("mode") in ("ok", "failed", "silent"):
            self.answer_mode = query["mode"]
            return self.response(http.HTTPStatus.OK, self.answer_mode)
        return self.response(http.HTTPStatus.NOT_FOUND, {"error": "unknown control"})

    def answer(self, action):
        echo = action.get("echo")
        if action.get("action") != "send_group_msg":
            return {"status": "failed", "retcode": 1404, "data": None, "message": "unsupported action",
                    "wording": "不支持的动作", "echo": echo}
        if self.answer_mode == "failed":
            return {"status": "failed", "retcode": 1200, "data": None, "message": "send failed",
                    "wording": "消息发送失败", "echo": echo}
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
                self.actions.append(action)
                if self.answer_mode != "silent":
                    await ws.send(json.dumps(self.answer(action), ensure_ascii=False))
        except websockets.ConnectionClosed:
            pass
        finally:
            self.clients.discard(ws)

    async def every(self, seconds, make):
        while True:
            await asyncio.sleep(seconds)
            if self.clients:
                await self.broadcast(make())


async def run(args):
    bot = Bot(args)
    async with websockets.serve(bot.serve_client, "127.0.0.1", args.port, process_request=bot.check,
                                max_size=None) as server:
        print("listening on %d" % server.sockets[0].getsockname()[1], flush=True)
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
