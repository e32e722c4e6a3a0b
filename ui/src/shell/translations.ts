// Translation tables, one per language, with identical key sets. A key is section + "." + member.
export type Lang = "zh-CN" | "en-US";
export type Table = Record<string, Record<string, string | string[]>>;

const zhCN: Table = {
  tab: { chats: "聊天", contacts: "通讯录", moments: "朋友圈", me: "我的" },
  day: { today: "今天", yesterday: "昨天" },
  conv: {
    weekdays: ["周日", "周一", "周二", "周三", "周四", "周五", "周六"],
    placeholder: "选择一个会话开始聊天",
  },
  common: {
    ok: "确定",
    cancel: "取消",
    group: "群聊",
    save: "保存",
    saving: "保存中…",
    saveFailed: "保存失败：{{msg}}",
    avatarFail: "头像设置失败：{{msg}}",
    localDb: "本地数据库",
    pressAgain: "再按一次退出",
  },
  plus: { album: "相册", camera: "拍摄", file: "文件", burn: "阅后即焚", location: "位置", chain: "接龙" },
};

const enUS: Table = {
  tab: { chats: "Chats", contacts: "Contacts", moments: "Moments", me: "Me" },
  day: { today: "Today", yesterday: "Yesterday" },
  conv: {
    weekdays: ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"],
    placeholder: "Select a chat to start",
  },
  common: {
    ok: "OK",
    cancel: "Cancel",
    group: "Group Chat",
    save: "Save",
    saving: "Saving…",
    saveFailed: "Save failed: {{msg}}",
    avatarFail: "Failed to set avatar: {{msg}}",
    localDb: "Local database",
    pressAgain: "Press back again to exit",
  },
  plus: {
    album: "Album",
    camera: "Camera",
    file: "File",
    burn: "Burn after reading",
    location: "Location",
    chain: "Chain",
  },
};

export const tables: Record<Lang, Table> = { "zh-CN": zhCN, "en-US": enUS };
