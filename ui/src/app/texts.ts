// The app frame's texts: the destinations and the sign-in card.
import type { KeysOf, TextPair } from "../base/textTypes";

const zhCN = {
  tab: {
    chats: "聊天",
    contacts: "通讯录",
    moments: "朋友圈",
    me: "我的",
  },
  login: {
    identifier: "手机号 / 邮箱 / 用户名",
    username: "用户名",
    emailOptional: "邮箱（选填）",
    emailRequired: "邮箱（必填）",
    emailCode: "验证码",
    sendCode: "发送验证码",
    emailInvalid: "请输入有效邮箱",
    password: "密码",
    signIn: "登录",
    signUp: "注册",
    noAccount: "没有账号？注册",
    hasAccount: "已有账号？登录",
  },
};

const enUS: typeof zhCN = {
  tab: {
    chats: "Chats",
    contacts: "Contacts",
    moments: "Moments",
    me: "Me",
  },
  login: {
    identifier: "Phone / Email / Username",
    username: "Username",
    emailOptional: "Email (optional)",
    emailRequired: "Email (required)",
    emailCode: "Verification code",
    sendCode: "Send code",
    emailInvalid: "Enter a valid email",
    password: "Password",
    signIn: "Sign in",
    signUp: "Sign up",
    noAccount: "No account? Register",
    hasAccount: "Have an account? Sign in",
  },
};

export const appTexts: TextPair<typeof zhCN> = { "zh-CN": zhCN, "en-US": enUS };

declare module "../base/textTypes" {
  interface TextKeys extends Record<KeysOf<typeof zhCN>, true> {}
}
