// The contacts area's texts: friends, requests, search and the blocked list.
import type { KeysOf, TextPair } from "../../base/textTypes";

const zhCN = {
  contacts: {
    title: "通讯录",
    newFriends: "新的朋友",
    myFriends: "我的好友",
    addFriend: "添加好友",
    startGroup: "发起群聊",
    groupHint: "选择好友，一起聊天",
    searchPh: "用户名 / 昵称 / 手机号",
    search: "搜索",
    noUser: "没有找到该用户",
    reqMsg: "请求添加你为好友",
    accept: "接受",
    reject: "拒绝",
    addBtn: "添加",
    sent: "好友请求已发送",
    chatWith: "发消息",
    minChars: "请至少输入 2 个字符",
    tip: "提示：也可以扫描对方的二维码添加好友",
    invite: "邀请",
    noFriendYet: "还没有好友，搜索用户名添加吧",
    unnamed: "未命名",
    groupNamePh: "群名称（默认：群聊）",
    picked: "已选 {{n}} 人",
    createGroup: "创建群聊",
    pickAtLeast: "至少选择 1 位好友",
  },
  // Contacts: sending, removing friends, the blocked list.
  friends: {
    sent: "已发送",
    sentHint: "好友申请已发送",
    remove: "删除好友",
    removeConfirm: "将 {{name}} 从好友中删除？不会拉黑对方。",
    removed: "已删除好友",
    blockedTitle: "黑名单",
    blockedEmpty: "没有拉黑任何人",
    unblock: "解除拉黑",
    unblockConfirm: "解除对 {{name}} 的拉黑？",
    unblocked: "已解除拉黑",
    requestsBadge: "新的好友申请：{{n}}",
    retry: "重试",
  },
};

const enUS: typeof zhCN = {
  contacts: {
    title: "Contacts",
    newFriends: "New friends",
    myFriends: "My friends",
    addFriend: "Add friend",
    startGroup: "Start a group chat",
    groupHint: "Pick friends to chat together",
    searchPh: "Username / nickname / phone",
    search: "Search",
    noUser: "No user found",
    reqMsg: "Wants to add you as a friend",
    accept: "Accept",
    reject: "Decline",
    addBtn: "Add",
    sent: "Friend request sent",
    chatWith: "Message",
    minChars: "Enter at least 2 characters",
    tip: "Tip: you can also scan a friend's QR code to add them",
    invite: "Invite",
    noFriendYet: "No friends yet — search for a username to add one",
    unnamed: "Unnamed",
    groupNamePh: "Group name (default: Group Chat)",
    picked: "{{n}} selected",
    createGroup: "Create Group",
    pickAtLeast: "Select at least 1 friend",
  },
  // Contacts: sending, removing friends, the blocked list.
  friends: {
    sent: "Sent",
    sentHint: "Friend request sent",
    remove: "Remove friend",
    removeConfirm: "Remove {{name}} from your friends? They will not be blocked.",
    removed: "Friend removed",
    blockedTitle: "Blocked users",
    blockedEmpty: "You have not blocked anyone",
    unblock: "Unblock",
    unblockConfirm: "Unblock {{name}}?",
    unblocked: "Unblocked",
    requestsBadge: "New friend requests: {{n}}",
    retry: "Retry",
  },
};

export const contactsTexts: TextPair<typeof zhCN> = { "zh-CN": zhCN, "en-US": enUS };

declare module "../../base/textTypes" {
  interface TextKeys extends Record<KeysOf<typeof zhCN>, true> {}
}
