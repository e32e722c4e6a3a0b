// The polls area's texts; they stay in the group section their keys were named in.
import type { KeysOf, TextPair } from "../../base/textTypes";

const zhCN = {
  group: {
    pollQuestion: "投票问题",
    pollOptions: "选项（每行一个，2-10 个）",
    pollMultiple: "允许多选",
    pollCreate: "发起",
    pollVotes: "人已投票",
    pollClosed: "已结束",
    pollClose: "结束投票",
    pollCreateFail: "发起失败",
    voteFail: "投票失败",
  },
};

const enUS: typeof zhCN = {
  group: {
    pollQuestion: "Question",
    pollOptions: "Options (one per line, 2-10)",
    pollMultiple: "Allow multiple choices",
    pollCreate: "Create",
    pollVotes: "voted",
    pollClosed: "Closed",
    pollClose: "Close poll",
    pollCreateFail: "Couldn't create the poll",
    voteFail: "Couldn't vote",
  },
};

export const pollsTexts: TextPair<typeof zhCN> = { "zh-CN": zhCN, "en-US": enUS };

declare module "../../base/textTypes" {
  interface TextKeys extends Record<KeysOf<typeof zhCN>, true> {}
}
