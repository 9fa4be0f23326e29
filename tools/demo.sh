#!/usr/bin/env bash
# Tries both conversion roads and the relay without an account: starts the
# stand-in services and a stand-in QQ bot that posts a sample deal every 10 s,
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
/usr/bin/python3 "$here/standin_server.py" --port 0 \
  --update '{"edition":"2.1","address":"http://127.0.0.1/"}' >"$log" &
server=$!
/usr/bin/python3 "$here/onebot_standin.py" --port 0 --token demo-token --deal-every 10 --heartbeat 30 \
  --group 123456 --user 10001 >"$botlog" &
bot=$!
trap 'kill $server $bot 2>/dev/null; rm -f "$log" "$botlog"' EXIT
for _ in $(seq 1 100); do grep -q listening "$log" && grep -q listening "$botlog" && break; sleep 0.05; done
port=$(sed -n 's/listening on //p' "$log")
base="http://127.0.0.1:$port"
botport=$(sed -n 's/listening on //p' "$botlog")

# The settings file is GB18030, as the program keeps it.
iconv -f UTF-8 -t GB18030 >"$demo/data/setsoft.ini" <<INI
[服务]
转链接口=$base
京粉转链=$base
更新服务器=$base
网站=$base
下载链接=$base/user/user_register.html
帮助链接=$base/user/user_login.html
[编辑框]
编辑框1=【今日爆款】保温杯 券后19.9元><br><复制这段话￥DemoTok1234￥打开手机淘宝
编辑框2=
编辑框8=演示：按“转换→”转换左边的淘口令。><br><再把这段京东文本粘到左边转换：><br>< 京东好物 https://item.jd.com/100012043978.html><br><转发：按“开始发单”，再按“转发设置”看日志：模拟机器人每10秒发一单，转换后发到QQ群654321。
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

echo "Stand-in services on $base, stand-in QQ bot on ws://127.0.0.1:$botport; the demo copy of the program is in $demo"
"$here/run.sh" "$demo/quellbo"
