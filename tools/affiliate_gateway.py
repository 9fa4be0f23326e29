#!/usr/bin/env python3
"""Stand-in for the three affiliate open-platform gateways, on 127.0.0.1.

Plays the Taobao Open Platform, JD Union and 多多进宝 routers for the three
link-conversion methods, so that tests and the demo convert without an
account or the internet. Every API request is a GET or a form POST to any
path; the method (TOP, JD) or type (PDD) says which platform it is for.
Prints "listening on PORT" once it accepts connections.

Made-up accounts it accepts (the demo's settings use them):
  淘宝联盟  AppKey demo-tb-appkey    AppSecret demo-tb-secret    推广位 mm_111_222_333
  京东联盟  AppKey demo-jd-appkey    AppSecret demo-jd-secret    网站ID 4000123456  推广位ID 3000123456
  多多进宝  ClientId demo-pdd-client  ClientSecret demo-pdd-secret  推广位 1234567_89012345

It checks each request's signature (sorted k1v1k2v2… between the secret,
MD5, upper-case hex), its timestamp (within ten minutes; GMT+8 text for TOP
and JD, Unix seconds for PDD) and the method's required parameters, and
answers as the platforms do, error answers included. TOP wraps its list once
more in an object of the same name and escapes "/" as "\\/", as it does
without simplify.
  - a wrong signature, an unknown app key, a missing parameter or a stale
    timestamp: the platform's error_response;
  - a material holding "Unknown" (or an item id starting with 404): not
    promoted (TOP: the material's own code/msg; JD: getResult code 2001702;
    PDD: an error_response about the goods);
  - a material holding "LimitHit": the platform's call-limit error_response;
    holding "GbkLimit": the same, sent in GBK as some proxies do;
  - a material holding "EmptyLink": an answer in the right shape whose link
    is empty;
  - a promotion position other than the made-up account's (TOP adzone_id,
    JD positionId, PDD pid): the platform's words for an unknown position;
  - a TOP material in parentheses without currency marks, such as
    "(PlayStation)": a token only when its code holds three digits or more,
    as the made-up tokens do; otherwise the whole call is refused, as the
    real gateway refuses a material it cannot read.

Control endpoints for tests:
  GET /_gateway/requests     every API request seen so far (method, path,
                             parameters, and how many API requests were
                             being answered when it came, itself included),
                             as JSON
  GET /_gateway/connections  how many connections carried an API request

Usage: affiliate_gateway.py [--port N] [--cert PEM --key PEM] [--delay-ms N]
"""

import datetime
import hashlib
import json
import re
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler

import standin_http

ACCOUNTS = {
    "top": {"demo-tb-appkey": "demo-tb-secret"},
    "jd": {"demo-jd-appkey": "demo-jd-secret"},
    "pdd": {"demo-pdd-client": "demo-pdd-secret"},
}

TOP_METHOD = "taobao.tbk.dg.general.link.convert"
JD_METHOD = "jd.union.open.promotion.common.get"
PDD_TYPE = "pdd.ddk.goods.zs.unit.url.gen"

NOT_PROMOTED = re.compile(r"unknown|id=404|/404\d*\.html", re.I)
BRACKETED = re.compile(r"[(（](\w+)[)）]")
POSITIONS = {"top": "333", "jd": "3000123456", "pdd": "1234567_89012345"}
BEIJING = datetime.timezone(datetime.timedelta(hours=8))
SKEW = 600


def sign(params, secret):
    joined = "".join(k + params[k] for k in sorted(params) if k != "sign" and params[k] != "")
    return hashlib.md5((secret + joined + secret).encode("utf-8")).hexdigest().upper()


def code_of(seed, n):
    digest = hashlib.sha1(seed.encode("utf-8")).hexdigest()
    return "".join(c.upper() if i % 2 else c for i, c in enumerate(digest))[:n]


def fresh_text_time(text):
    try:
        at = datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S").replace(tzinfo=BEIJING)
    except (TypeError, ValueError):
        return False
    return abs(at.timestamp() - time.time()) <= SKEW


def fresh_unix_time(text):
    try:
        return abs(int(text) - time.time()) <= SKEW
    except (TypeError, ValueError):
        return False


class State:
    def __init__(self, delay_ms):
        self.lock = threading.Lock()
        self.requests = []
        self.connections = 0
        self.answering = 0
        self.delay = delay_ms / 1000.0


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    state = None
    # The headers and the body go out in two writes; on a kept-alive
    # connection Nagle's algorithm would hold the body back until the client's
    # delayed ACK of the headers, some 40 ms, as no real server does.
    disable_nagle_algorithm = True
    counted = False

    def log_message(self, fmt, *args):
        pass

    def send_json(self, obj, status=200):
        charset = "UTF-8"
        if isinstance(obj, Encoded):
            obj, charset = obj.answer, obj.charset
        text = json.dumps(obj, ensure_ascii=False, separators=(",", ":"))
        if obj and "tbk_dg_general_link_convert_response" in obj:
            text = text.replace("/", "\\/")
        data = text.encode(charset)
        self.send_response(status)
        self.send_header("Content-Type", "application/json;charset=" + charset)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/_gateway/requests":
            with self.state.lock:
                self.send_json(self.state.requests)
            return
        if url.path == "/_gateway/connections":
            with self.state.lock:
                self.send_json({"connections": self.state.connections})
            return
        self.api(dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True)))

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace")
        url = urllib.parse.urlsplit(self.path)
        params = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        params.update(urllib.parse.parse_qsl(body, keep_blank_values=True))
        self.api(params)

    def api(self, params):
        with self.state.lock:
            if not self.counted:
                self.counted = True
                self.state.connections += 1
            self.state.answering += 1
            self.state.requests.append({"method": self.command, "path": self.path, "params": params,
                                        "answering": self.state.answering})
        try:
            if self.state.delay > 0:
                time.sleep(self.state.delay)
            if "type" in params:
                self.send_json(pdd(params))
            elif params.get("method", "").startswith("jd.") or "360buy_param_json" in params:
                self.send_json(jd(params))
            else:
                self.send_json(top(params))
        finally:
            with self.state.lock:
                self.state.answering -= 1


class Encoded:
    """An answer sent in another charset than UTF-8."""

    def __init__(self, answer, charset):
        self.answer = answer
        self.charset = charset


def top_error(code, msg, sub_code=None, sub_msg=None):
    error = {"code": code, "msg": msg, "request_id": "demo"}
    if sub_code:
        error["sub_code"] = sub_code
        error["sub_msg"] = sub_msg
    return {"error_response": error}


def top(params):
    for name in ("method", "app_key", "timestamp", "v", "sign_method", "sign"):
        if not params.get(name):
            return top_error(40, "Missing required arguments:" + name)
    secret = ACCOUNTS["top"].get(params["app_key"])
    if secret is None:
        return top_error(29, "Invalid app Key")
    if params["method"] != TOP_METHOD:
        return top_error(22, "Invalid method")
    if params["sign_method"] != "md5" or params["sign"] != sign(params, secret):
        return top_error(25, "Invalid signature")
    if not fresh_text_time(params["timestamp"]):
        return top_error(31, "Invalid timestamp")
    for name in ("adzone_id", "material_list", "biz_scene_id"):
        if not params.get(name):
            return top_error(41, "Invalid arguments:" + name, "isv.missing-parameter:" + name,
                             "缺少参数" + name)
    if params["adzone_id"] != POSITIONS["top"]:
        return top_error(15, "Remote service error", "isv.adzone-invalid", "推广位不属于当前账号")
    materials = params["material_list"].split(",")
    if any("LimitHit" in m for m in materials):
        return top_error(7, "App Call Limited", "accesscontrol.limited-by-api-access-count",
                         "调用次数超限，请稍后再试")
    if any("GbkLimit" in m for m in materials):
        return Encoded(top_error(7, "App Call Limited", "accesscontrol.limited-by-api-access-count",
                                 "调用次数超限，请稍后再试"), "GBK")
    for m in materials:
        word = BRACKETED.fullmatch(m.strip())
        if word and sum(c.isdigit() for c in word.group(1)) < 3:
            return top_error(15, "Remote service error", "isv.invalid-parameter:material_list",
                             "物料无法识别：" + m)
    results = []
    for m in materials:
        if NOT_PROMOTED.search(m):
            results.append({"input_material_url": m, "code": 1001, "msg": "该物料不在推广中"})
            continue
        if "EmptyLink" in m:
            results.append({"input_material_url": m, "link_info_dto": {"material_type": 1}})
            continue
        code = code_of("tb" + m + params["adzone_id"], 11)
        link = {
            "cps_short_url": "https://s.click.taobao.com/" + code[:7],
            "cps_short_tpwd": "￥" + code + "￥",
            "cps_full_tpwd": "￥" + code + "￥ https://m.tb.cn/h." + code[:7],
            "material_type": 1,
        }
        # Tokens carry a coupon in this stand-in; links are CPS only.
        if not m.startswith("http"):
            coupon = code_of("coupon" + code, 11)
            link["coupon_short_tpwd"] = "￥" + coupon + "￥"
            link["coupon_full_tpwd"] = "￥" + coupon + "￥ https://m.tb.cn/h." + coupon[:7]
            link["coupon_short_url"] = "https://s.click.taobao.com/" + coupon[:7]
        results.append({"input_material_url": m, "link_info_dto": link})
    return {"tbk_dg_general_link_convert_response": {
        "data": {"material_url_list": {"material_url_list": results}}, "request_id": "demo"}}


def jd_error(code, zh, en):
    return {"error_response": {"code": code, "zh_desc": zh, "en_desc": en}}


def jd(params):
    for name in ("method", "app_key", "timestamp", "v", "sign", "360buy_param_json"):
        if not params.get(name):
            return jd_error("66", "缺少参数" + name, "missing parameter " + name)
    secret = ACCOUNTS["jd"].get(params["app_key"])
    if secret is None:
        return jd_error("19", "无效的app_key", "invalid app_key")
    if params["method"] != JD_METHOD or params["v"] != "1.0":
        return jd_error("22", "无效的方法名或版本", "invalid method or version")
    if params["sign"] != sign(params, secret):
        return jd_error("20", "签名无效", "invalid signature")
    if not fresh_text_time(params["timestamp"]):
        return jd_error("23", "时间戳无效", "invalid timestamp")
    try:
        req = json.loads(params["360buy_param_json"])["promotionCodeReq"]
        material = req["materialId"]
        site, position = str(req["siteId"]), str(req["positionId"])
    except (ValueError, KeyError, TypeError):
        return jd_error("67", "参数格式错误", "bad 360buy_param_json")
    if "LimitHit" in material:
        return jd_error("1010", "调用次数超限", "call limit exceeded")
    if "GbkLimit" in material:
        return Encoded(jd_error("1010", "调用次数超限", "call limit exceeded"), "GBK")
    if position != POSITIONS["jd"]:
        result = {"code": 2001503, "message": "推广位ID不存在", "requestId": "demo"}
    elif NOT_PROMOTED.search(material):
        result = {"code": 2001702, "message": "推广链接生成失败，物料不支持推广", "requestId": "demo"}
    elif "EmptyLink" in material:
        result = {"code": 200, "message": "success", "requestId": "demo", "data": {"clickURL": ""}}
    else:
        code = code_of("jd" + material + site + position, 7)
        result = {"code": 200, "message": "success", "requestId": "demo",
                  "data": {"clickURL": "https://u.jd.com/" + code,
                           "jCommand": "8.0:/" + code_of(code, 10) + "京东"}}
    return {"jd_union_open_promotion_common_get_responce": {
        "code": "0", "getResult": json.dumps(result, ensure_ascii=False, separators=(",", ":"))}}


def pdd_error(code, msg, sub_msg, sub_code=None):
    return {"error_response": {"error_code": code, "error_msg": msg, "sub_code": sub_code or str(code),
                               "sub_msg": sub_msg, "request_id": "demo"}}


def pdd(params):
    for name in ("type", "client_id", "timestamp", "sign"):
        if not params.get(name):
            return pdd_error(10000, "参数错误", "缺少参数" + name)
    secret = ACCOUNTS["pdd"].get(params["client_id"])
    if secret is None:
        return pdd_error(10001, "client_id不存在", "client_id不存在")
    if params["type"] != PDD_TYPE:
        return pdd_error(10002, "type错误", "接口不存在")
    if params["sign"] != sign(params, secret):
        return pdd_error(10016, "签名错误", "签名错误")
    if not fresh_unix_time(params["timestamp"]):
        return pdd_error(10017, "时间戳错误", "时间戳已过期")
    for name in ("source_url", "pid"):
        if not params.get(name):
            return pdd_error(10000, "参数错误", "缺少参数" + name)
    if "LimitHit" in params["source_url"]:
        return pdd_error(10019, "调用次数超限", "接口调用次数超限，请稍后再试")
    if "GbkLimit" in params["source_url"]:
        return Encoded(pdd_error(10019, "调用次数超限", "接口调用次数超限，请稍后再试"), "GBK")
    if params["pid"] != POSITIONS["pdd"]:
        return pdd_error(50001, "业务服务错误", "推广位ID不存在", "60010")
    if NOT_PROMOTED.search(params["source_url"]):
        return pdd_error(50001, "业务服务错误", "该商品不在推广中", "60011")
    if "EmptyLink" in params["source_url"]:
        return {"goods_zs_unit_generate_response": {"request_id": "demo"}}
    code = code_of("pdd" + params["source_url"] + params["pid"], 8)
    return {"goods_zs_unit_generate_response": {
        "short_url": "https://p.pinduoduo.com/" + code,
        "mobile_short_url": "https://p.pinduoduo.com/" + code_of(code, 8),
        "url": "https://mobile.yangkeduo.com/duo_coupon_landing.html?pid=" + params["pid"],
        "request_id": "demo"}}


def main():
    parser = standin_http.argument_parser()
    parser.add_argument("--delay-ms", type=float, default=0, help="wait this long before every API answer")
    args = parser.parse_args()
    Handler.state = State(args.delay_ms)
    standin_http.serve(Handler, args)


if __name__ == "__main__":
    sys.exit(main())
