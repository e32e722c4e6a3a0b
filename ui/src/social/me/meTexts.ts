// The Me tab's texts and the favorites screen's.
import type { KeysOf, TextPair } from "../../base/textTypes";

const zhCN = {
  me: {
    title: "我的",
    moments: "朋友圈",
    checkUpdate: "检查更新",
    logout: "退出登录",
    updChecking: "检查中…",
    updFound: "发现新版本 {{v}}",
    updNow: "现在更新？",
    updLatest: "已是最新版本",
    updFail: "检查失败",
    language: "语言",
    langSystem: "跟随系统",
    langZh: "中文",
    langEn: "English",
    clearCache: "清除缓存",
    favorites: "我的收藏",
    clearCacheWithSize: "清理媒体缓存（{{size}}）",
    clearCacheConfirm: "清空媒体缓存（{{size}}）？",
    clearCacheFail: "清理失败",
    reloginConfirm: "登录已过期，请重新登录",
    updInstalling: "正在下载并安装更新…",
    updRestart: "更新已安装，重新启动 Vorn 后生效",
    logoutConfirm: "确定退出登录？",
  },
  fav: {
    title: "我的收藏",
    empty: "还没有收藏，在聊天中右键或长按消息即可收藏",
    remove: "取消收藏",
    more: "更多",
    unknown: "未知",
    fromChat: "聊天",
    fromMoments: "朋友圈",
    removeFail: "取消收藏失败",
  },
};

const enUS: typeof zhCN = {
  me: {
    title: "Me",
    moments: "Moments",
    checkUpdate: "Check Update",
    logout: "Log out",
    updChecking: "Checking…",
    updFound: "New version {{v}} found",
    updNow: "Update now?",
    updLatest: "Up to date",
    updFail: "Check failed",
    language: "Language",
    langSystem: "System",
    langZh: "中文",
    langEn: "English",
    clearCache: "Clear cache",
    favorites: "My Favorites",
    clearCacheWithSize: "Clear media cache ({{size}})",
    clearCacheConfirm: "Clear media cache ({{size}})?",
    clearCacheFail: "Clear failed",
    reloginConfirm: "Session expired, please log in again",
    updInstalling: "Downloading and installing the update…",
    updRestart: "Update installed — restart Vorn to use it",
    logoutConfirm: "Log out of Vorn?",
  },
  fav: {
    title: "My Favorites",
    empty: "Nothing saved yet — right-click or long-press a message in a chat to save it",
    remove: "Remove from favorites",
    more: "More",
    unknown: "Unknown",
    fromChat: "Chat",
    fromMoments: "Moments",
    removeFail: "Could not remove it from favorites",
  },
};

export const meTexts: TextPair<typeof zhCN> = { "zh-CN": zhCN, "en-US": enUS };

declare module "../../base/textTypes" {
  interface TextKeys extends Record<KeysOf<typeof zhCN>, true> {}
}
