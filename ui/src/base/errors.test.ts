import { ServiceError } from "../service/api";
import { errorMessage, failureText } from "./errors";
import { setLanguage } from "./i18n";

const answered = (text: string, status: number) => Object.assign(new Error(text), { status });

afterEach(() => setLanguage("en-US"));

describe("failure texts in the chosen language", () => {
  it.each([
    // A known service text, with or without the answer's status, is said in Chinese.
    [answered("wrong account or password", 401), "账号或密码错误"],
    [new Error("wrong account or password"), "账号或密码错误"],
    [answered("Already friends", 409), "你们已经是好友"],
    // An unknown one keeps the service's words under a Chinese lead.
    [answered("quota exceeded", 429), "服务返回错误：quota exceeded"],
    // A failed answer without a text of its own carries the UI's fallback: shown as it is.
    [new ServiceError("加载失败", 502, false), "加载失败"],
    [new ServiceError("quota exceeded", 429), "服务返回错误：quota exceeded"],
    // A text the UI wrote itself (no status) is shown as it is; anything else gets the fallback.
    [new Error("上传失败 HTTP 500"), "上传失败 HTTP 500"],
    ["offline", "操作失败"],
    [new Error(""), "操作失败"],
  ])("%j reads %j", (failure, text) => {
    setLanguage("zh-CN");
    expect(errorMessage(failure, "操作失败")).toBe(text);
  });

  it("reads the same service text in English on an English screen", () => {
    setLanguage("en-US");
    expect(errorMessage(answered("wrong account or password", 401), "failed")).toBe("Wrong account or password");
    expect(errorMessage(answered("quota exceeded", 429), "failed")).toBe("The service answered: quota exceeded");
    // The UI's own fallback is never led in as the service's words.
    expect(errorMessage(new ServiceError("Couldn't load", 502, false), "failed")).toBe("Couldn't load");
    expect(failureText(new ServiceError("Upload failed HTTP 500", 500, false))).toBe("Upload failed HTTP 500");
  });
});
