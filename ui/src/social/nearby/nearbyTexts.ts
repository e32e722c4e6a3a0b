// The nearby area's texts.
import type { KeysOf, TextPair } from "../../base/textTypes";

const zhCN = {
  nearby: {
    title: "附近的人",
    enable: "开启定位",
    enableHint: "开启后你的大概位置将展示给附近的人",
    empty: "附近暂无其他人",
    sayHi: "打招呼",
    clear: "清除位置并退出",
    hint: "发现身边的人",
    loading: "加载中...",
    refresh: "刷新",
    confirmEnable: "你的大概位置将展示给附近的人（30分钟有效）。确定开启？",
    confirmClear: "清除位置并退出附近的人？",
    locating: "正在获取位置...",
    locFail: "无法获取位置：{{msg}}",
    checkPermission: "请检查定位权限",
    hiMessage: "来自附近的人",
    hiSent: "已向 {{name}} 发送好友申请",
    sendFail: "发送失败",
    clearFail: "清除失败",
  },
};

const enUS: typeof zhCN = {
  nearby: {
    title: "Nearby",
    enable: "Enable Location",
    enableHint: "Your approximate location will be visible to others nearby",
    empty: "No one nearby",
    sayHi: "Say Hi",
    clear: "Clear & Exit",
    hint: "Discover people around you",
    loading: "Loading...",
    refresh: "Refresh",
    confirmEnable: "Your approximate location will be shown to people nearby (valid for 30 minutes). Turn it on?",
    confirmClear: "Clear your location and leave Nearby?",
    locating: "Getting your location...",
    locFail: "Can't get your location: {{msg}}",
    checkPermission: "please check the location permission",
    hiMessage: "Hi from Nearby",
    hiSent: "Friend request sent to {{name}}",
    sendFail: "Failed to send",
    clearFail: "Clear failed",
  },
};

export const nearbyTexts: TextPair<typeof zhCN> = { "zh-CN": zhCN, "en-US": enUS };

declare module "../../base/textTypes" {
  interface TextKeys extends Record<KeysOf<typeof zhCN>, true> {}
}
