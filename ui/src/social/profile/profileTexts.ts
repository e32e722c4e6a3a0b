// The profile area's texts: the profile page, share codes and the scanner.
import type { KeysOf, TextPair } from "../../base/textTypes";

const zhCN = {
  profile: {
    title: "个人资料",
    avatar: "头像",
    name: "名字",
    vornId: "Vorn号",
    vornIdLine: "Vorn号：{{id}}",
    nicknameLine: "昵称：{{name}}",
    gender: "性别",
    region: "地区",
    phone: "手机号",
    signature: "签名",
    unset: "未设置",
    unbound: "未绑定",
    copied: "已复制 ✓",
    copy: "复制",
    close: "关闭",
    editName: "修改名字",
    editSignature: "修改签名",
    editRegion: "修改地区",
    pickGender: "选择性别",
    regionPh: "如：广东 深圳",
    rebindHint: "换绑手机号需短信验证，暂未开放",
    moments: "朋友圈",
    sendMessage: "发消息",
    remarkPlaceholder: "备注名",
  },
  gender: {
    male: "男",
    female: "女",
    secret: "保密",
  },
  qrcode: {
    card: "二维码名片",
    scan: "扫一扫",
    scanHint: "对准二维码自动识别",
    manualHint: "相机不可用，请输入对方的 {{n}} 位加好友码",
    manualPh: "如 a1b2c3d4",
    go: "查询",
    add: "添加到通讯录",
    sent: "好友申请已发送",
    invalid: "码无效",
    rotate: "重置二维码",
  },
};

const enUS: typeof zhCN = {
  profile: {
    title: "Profile",
    avatar: "Avatar",
    name: "Name",
    vornId: "Vorn ID",
    vornIdLine: "Vorn ID: {{id}}",
    nicknameLine: "Nickname: {{name}}",
    gender: "Gender",
    region: "Region",
    phone: "Phone",
    signature: "Signature",
    unset: "Not set",
    unbound: "Not bound",
    copied: "Copied ✓",
    copy: "Copy",
    close: "Close",
    editName: "Edit Name",
    editSignature: "Edit Signature",
    editRegion: "Edit Region",
    pickGender: "Select Gender",
    regionPh: "e.g. Guangdong Shenzhen",
    rebindHint: "Rebinding your phone number requires SMS verification — not yet available",
    moments: "Moments",
    sendMessage: "Message",
    remarkPlaceholder: "Remark",
  },
  gender: {
    male: "Male",
    female: "Female",
    secret: "Prefer not to say",
  },
  qrcode: {
    card: "QR Card",
    scan: "Scan",
    scanHint: "Point at the QR code",
    manualHint: "Camera unavailable — enter the {{n}}-char add code",
    manualPh: "e.g. a1b2c3d4",
    go: "Look up",
    add: "Add to Contacts",
    sent: "Friend request sent",
    invalid: "Invalid code",
    rotate: "Reset QR code",
  },
};

export const profileTexts: TextPair<typeof zhCN> = { "zh-CN": zhCN, "en-US": enUS };

declare module "../../base/textTypes" {
  interface TextKeys extends Record<KeysOf<typeof zhCN>, true> {}
}
