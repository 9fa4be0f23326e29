#!/usr/bin/env bash
# Tries the conversion roads and the relay without an account: starts the
# stand-in services, the stand-in of the three affiliate gateways (with the
# made-up keys of tools/affiliate_gateway.py) and a stand-in QQ bot that posts a sample deal every 10 s,
# gives a copy of the program a settings file that points at them and a
# sample deal text, and opens it. Your own settings are not touched.
set -euo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
demo=$(dirname "$exe")/demo
mkdir -p "$demo/data"
cp "$exe" "$(dirname "$exe")/quellbo-browser" "$(dirname "$exe")/quellbo-bot.so" "$demo/"

log=$(mktemp)
botlog=$(mktemp)
gwlog=$(mktemp)
/usr/bin/python3 "$here/standin_server.py" --port 0 \
  --update '{"edition":"2.1","address":"http://127.0.0.1/"}' >"$log" &
server=$!
/usr/bin/python3 "$here/onebot_standin.py" --port 0 --token demo-token --deal-every 10 --heartbeat 30 \
  --group 123456 --user 10001 >"$botlog" &
bot=$!
/usr/bin/python3 "$here/affiliate_gateway.py" --port 0 >"$gwlog" &
gateway=$!
trap 'kill $server $bot $gateway 2>/dev/null; rm -f "$log" "$botlog" "$gwlog"' EXIT
for _ in $(seq 1 100); do
  grep -q listening "$log" && grep -q listening "$botlog" && grep -q listening "$gwlog" && break
  sleep 0.05
done
port=$(sed -n 's/listening on //p' "$log")
base="http://127.0.0.1:$port"
botport=$(sed -n 's/listening on //p' "$botlog")
gw="http://127.0.0.1:$(sed -n 's/listening on //p' "$gwlog")"

# The settings file is GB18030, as the program keeps it.
iconv -f UTF-8 -t GB18030 >"$demo/data/setsoft.ini" <<INI
[服务]
转链接口=$base
京粉转链=$base
更新服务器=$base
网站=$base
下载链接=$base/user/user_register.html
帮助链接=$base/user/user_login.html
淘宝开放平台=$gw/router/rest
京东开放平台=$gw/routerjson
多多进宝开放平台=$gw/api/router
[淘宝联盟]
AppKey=demo-tb-appkey
AppSecret=demo-tb-secret
推广位=mm_111_222_333
输出=口令
[京东联盟]
AppKey=demo-jd-appkey
AppSecret=demo-jd-secret
网站ID=4000123456
推广位ID=3000123456
[多多进宝]
ClientId=demo-pdd-client
ClientSecret=demo-pdd-secret
推广位=1234567_89012345
[编辑框]
编辑框1=【今日爆款】三件好物><br><①保温杯 券后19.9元 复制这段话￥DemoTok1234￥打开手机淘宝><br><②京东 充电宝 https://item.jd.com/100012043978.html><br><③拼多多 纸巾 https://p.pinduoduo.com/AbCd1234
编辑框2=
编辑框8=演示：按“转换→”，左边淘宝、京东、拼多多三件好物各经其联盟接口转换（“联盟设置”里是演示用的假账号）。><br><再把这段京东文本粘到左边转换：><br>< 京东好物 https://item.jd.com/100012043978.html><br><转发：按“开始发单”，再按“转发设置”看日志：模拟机器人每10秒发一单，转换后发到QQ群654321。
编辑框3=demo-appkey-0001
编辑框4=123456
编辑框5=mm_12345_67890_13579
编辑框13=pt_key=demo; pt_pin=demo
[转发]
OneBot地址=ws://127.0.0.1:$botport
OneBot令牌=demo-token
采集群=123456
发单人=10001
QQ群=654321
发送间隔=3
去重分钟=30
不支持时=原文
INI
chmod 600 "$demo/data/setsoft.ini"

echo "Stand-in services on $base, affiliate gateways on $gw, stand-in QQ bot on ws://127.0.0.1:$botport; the demo copy of the program is in $demo"
"$here/run.sh" "$demo/quellbo"
