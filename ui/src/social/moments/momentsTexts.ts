// The moments area's texts.
import type { KeysOf, TextPair } from "../../base/textTypes";

const zhCN = {
  moments: {
    title: "朋友圈",
    all: "全部",
    mine: "我的",
    empty: "还没有内容——点右上 ＋ 发第一条",
    justNow: "刚刚",
    minAgo: "{{n}}分钟前",
    hourAgo: "{{n}}小时前",
    delete: "删除",
    confirmDel: "删除这条朋友圈？",
    opFail: "操作失败",
    delFail: "删除失败",
    comments: "评论",
    noComments: "还没有评论",
    commentPh: "评论…",
    replyPh: "回复 {{name}}…",
    reply: "回复",
    send: "发送",
    compose: "发表朋友圈",
    thoughts: "这一刻的想法…",
    cancel: "取消",
    publish: "发表",
    emptyPost: "写点什么或选张图吧",
    publishing: "发布中…",
    picFail: "图片处理失败",
    loadMore: "加载更多",
    loading: "加载中…",
    taSuffix: "的朋友圈",
    taEmpty: "TA还没有发朋友圈",
    detail: "详情",
    like: "赞",
    image: "图片 {{n}}",
    addImage: "添加图片",
    removeImage: "移除图片",
  },
};

const enUS: typeof zhCN = {
  moments: {
    title: "Moments",
    all: "All",
    mine: "Mine",
    empty: "Nothing here — tap + to post the first",
    justNow: "Just now",
    minAgo: "{{n}}m ago",
    hourAgo: "{{n}}h ago",
    delete: "Delete",
    confirmDel: "Delete this post?",
    opFail: "Operation failed",
    delFail: "Delete failed",
    comments: "Comments",
    noComments: "No comments yet",
    commentPh: "Comment…",
    replyPh: "Reply to {{name}}…",
    reply: "Reply",
    send: "Send",
    compose: "New Post",
    thoughts: "What's on your mind…",
    cancel: "Cancel",
    publish: "Post",
    emptyPost: "Write something or pick an image",
    publishing: "Posting…",
    picFail: "Failed to process image",
    loadMore: "Load more",
    loading: "Loading…",
    taSuffix: "'s moments",
    taEmpty: "No posts yet",
    detail: "Details",
    like: "Like",
    image: "Image {{n}}",
    addImage: "Add images",
    removeImage: "Remove image",
  },
};

export const momentsTexts: TextPair<typeof zhCN> = { "zh-CN": zhCN, "en-US": enUS };

declare module "../../base/textTypes" {
  interface TextKeys extends Record<KeysOf<typeof zhCN>, true> {}
}
