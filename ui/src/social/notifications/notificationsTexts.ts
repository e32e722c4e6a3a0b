// The notification centre's texts.
import type { KeysOf, TextPair } from "../../base/textTypes";

const zhCN = {
  notif: {
    title: "通知",
    markAll: "全部已读",
    empty: "暂无通知",
    adTag: "广告",
    tapToOpen: "点击查看",
  },
};

const enUS: typeof zhCN = {
  notif: {
    title: "Notifications",
    markAll: "Mark all read",
    empty: "No notifications",
    adTag: "Ad",
    tapToOpen: "Tap to view",
  },
};

export const notificationsTexts: TextPair<typeof zhCN> = { "zh-CN": zhCN, "en-US": enUS };

declare module "../../base/textTypes" {
  interface TextKeys extends Record<KeysOf<typeof zhCN>, true> {}
}
