#include "relay/relay_log.h"

namespace quellbo::relay {

namespace {

Text number(int n) { return platform::toText(static_cast<long long>(n)); }

Text words(LogKind kind, const LogDetails& d) {
  switch (kind) {
    case LogKind::Note:
      return d.cause;
    case LogKind::Received:
      return "收到，来自" + d.cause;
    case LogKind::Duplicate:
      return "重复消息，已跳过";
    case LogKind::NotTaken:
      return "无法收下：" + d.cause;
    case LogKind::StoreFailed:
      return "无法保存：" + d.cause;
    case LogKind::Converted:
      return "已转换";
    case LogKind::NotSupported:
      return d.cause + "；发原文";
    case LogKind::NotSupportedSkipped:
      return d.cause + "；已跳过";
    case LogKind::ConversionRetrying:
      return d.cause + "；" + number(d.count) + "秒后重试";
    case LogKind::GivenUp:
      return d.cause + "；已重试" + number(d.count) + "次，放弃";
    case LogKind::Posted:
    case LogKind::PostedNotSaved:
      // A target may say what the post went without.
      return d.cause.empty() ? Text("已发送") : "已发送，" + d.cause;
    case LogKind::RepeatedText:
      return "重复内容，" + number(d.count) + "分钟内已发过，跳过";
    case LogKind::TargetUnavailable:
      return "目标不可用：" + d.cause + "；稍后重试";
    case LogKind::Unconfirmed:
      return "未确认：" + d.cause + "，无法确认是否已发出；不再重发";
    case LogKind::PostedLate:
      return "已发送（答复迟到）";
    case LogKind::FailedLate:
      return "发送失败：" + d.cause + "（答复迟到）；不再重发";
    case LogKind::Filtered:
      return "已过滤：" + d.cause;
    case LogKind::SettingIgnored:
      return "设置有误：" + d.cause;
    case LogKind::Expired:
      return "已过期：等待超过" + number(d.count) + "分钟，不再发送";
    case LogKind::PictureMissing:
      return "图片未取到：第" + number(d.count) + "张，" + d.cause + "；不带此图发出";
    case LogKind::PicturesLeftOut:
      return "图片共" + d.cause + "张，只带前" + number(d.count) + "张";
    case LogKind::PostRefused:
      return "发送失败：" + d.cause + "；" + number(d.count) + "秒后重试";
    case LogKind::PostGivenUp:
      return "发送失败：" + d.cause + "；已放弃此条";
    case LogKind::PicturesWaiting:
      return "等待图片：" + d.cause + "，最多等" + number(d.count) + "秒";
  }
  return d.cause;
}

}  // namespace

LogDetails because(const Text& cause) { return {.cause = cause, .count = 0, .saveError = {}}; }

LogDetails counted(int count) { return {.cause = {}, .count = count, .saveError = {}}; }

Text logWords(LogKind kind, const LogDetails& details) {
  const Text what = words(kind, details);
  return details.saveError.empty() ? what : what + "，但无法保存：" + details.saveError;
}

bool isTrouble(LogKind kind) {
  switch (kind) {
    case LogKind::NotTaken:
    case LogKind::StoreFailed:
    case LogKind::ConversionRetrying:
    case LogKind::GivenUp:
    case LogKind::TargetUnavailable:
    case LogKind::Unconfirmed:
    case LogKind::FailedLate:
    case LogKind::Expired:
    case LogKind::PostedNotSaved:
    case LogKind::SettingIgnored:
    case LogKind::PictureMissing:
    case LogKind::PicturesLeftOut:
    case LogKind::PostRefused:
    case LogKind::PostGivenUp:
      return true;
    default:
      return false;
  }
}

}  // namespace quellbo::relay
