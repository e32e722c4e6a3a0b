// Known providers with an OpenAI-compatible interface: the published base URL and the page where a
// user gets an API key. "custom" leaves both to the user.
export interface AiProvider {
  id: string;
  name: string;
  // The name where English is chosen, for a provider known by a Chinese name.
  nameEn?: string;
  base: string;
  group: "intl" | "cn" | "custom";
  consoleUrl?: string;
  note?: "noList" | "aggregate";
}

export const AI_PROVIDERS: readonly AiProvider[] = [
  { id: "openai", name: "OpenAI", group: "intl", base: "https://api.openai.com/v1", consoleUrl: "https://platform.openai.com/api-keys" },
  { id: "google", name: "Google Gemini", group: "intl", base: "https://generativelanguage.googleapis.com/v1beta/openai", consoleUrl: "https://aistudio.google.com/apikey", note: "noList" },
  { id: "xai", name: "xAI (Grok)", group: "intl", base: "https://api.x.ai/v1", consoleUrl: "https://console.x.ai" },
  { id: "anthropic", name: "Anthropic (Claude)", group: "intl", base: "https://api.anthropic.com/v1", consoleUrl: "https://console.anthropic.com/settings/keys" },
  { id: "mistral", name: "Mistral", group: "intl", base: "https://api.mistral.ai/v1", consoleUrl: "https://console.mistral.ai/api-keys" },
  { id: "openrouter", name: "OpenRouter", group: "intl", base: "https://openrouter.ai/api/v1", consoleUrl: "https://openrouter.ai/keys", note: "aggregate" },
  { id: "deepseek", name: "DeepSeek", group: "cn", base: "https://api.deepseek.com", consoleUrl: "https://platform.deepseek.com/api_keys" },
  { id: "zhipu", name: "智谱 GLM", nameEn: "Zhipu GLM", group: "cn", base: "https://open.bigmodel.cn/api/paas/v4", consoleUrl: "https://open.bigmodel.cn/usercenter/apikeys" },
  { id: "moonshot", name: "Kimi (月之暗面)", nameEn: "Kimi (Moonshot AI)", group: "cn", base: "https://api.moonshot.cn/v1", consoleUrl: "https://platform.moonshot.cn/console/api-keys" },
  { id: "qwen", name: "通义千问 (百炼)", nameEn: "Qwen (Alibaba Bailian)", group: "cn", base: "https://dashscope.aliyuncs.com/compatible-mode/v1", consoleUrl: "https://bailian.console.aliyun.com/?apiKey=1" },
  { id: "doubao", name: "豆包 (火山方舟)", nameEn: "Doubao (Volcengine Ark)", group: "cn", base: "https://ark.cn-beijing.volces.com/api/v3", consoleUrl: "https://console.volcengine.com/ark/region:ark+cn-beijing/apiKey" },
  { id: "wenxin", name: "文心一言 (千帆)", nameEn: "ERNIE Bot (Baidu Qianfan)", group: "cn", base: "https://qianfan.baidubce.com/v2", consoleUrl: "https://console.bce.baidu.com/iam/#/iam/apikey/list" },
  { id: "hunyuan", name: "混元 (腾讯)", nameEn: "Hunyuan (Tencent)", group: "cn", base: "https://api.hunyuan.cloud.tencent.com/v1", consoleUrl: "https://console.cloud.tencent.com/hunyuan/api-key" },
  { id: "minimax", name: "MiniMax", group: "cn", base: "https://api.minimaxi.com/v1", consoleUrl: "https://platform.minimaxi.com/user-center/basic-information/interface-key" },
  { id: "siliconflow", name: "硅基流动", nameEn: "SiliconFlow", group: "cn", base: "https://api.siliconflow.cn/v1", consoleUrl: "https://cloud.siliconflow.cn/account/ak", note: "aggregate" },
  { id: "stepfun", name: "阶跃星辰", nameEn: "StepFun", group: "cn", base: "https://api.stepfun.com/v1", consoleUrl: "https://platform.stepfun.com/interface-key" },
  { id: "custom", name: "自定义（自建/中转）", nameEn: "Custom (self-hosted / relay)", group: "custom", base: "" },
];

export function providerName(p: AiProvider, lang: string): string {
  return lang.startsWith("zh") ? p.name : (p.nameEn ?? p.name);
}
