// Sending from the composer: text, pictures and files (with the busy line while they upload),
// voice messages from the recorder, locations, and the chain sheets' simple sends.
import { useCallback, useMemo, useRef, useState, type RefObject } from "react";
import { host, type LocalMessage, type SendOptions } from "../../host/bridge";
import { uploadBlob } from "../../service/uploads";
import { MAX_FILE_BYTES, fileExtension, fileSizeText, makeTypingThrottle, voiceSeconds } from "./chatRules";
import type { ComposerState, PickKind } from "./Composer";
import { errorMessage, failureText } from "../../base/errors";
import { t, type TKey } from "../../base/i18n";
import { compressImage } from "../../base/image";

const GEO_TIMEOUT_MS = 6000;

const initialComposer: ComposerState = {
  text: "",
  sending: false,
  emojiOpen: false,
  plusOpen: false,
  expanded: false,
  burn: false,
  recording: false,
  busy: "",
  reply: null,
};

export type ComposerPatch = (p: Partial<ComposerState>) => void;

export interface ComposerStore {
  composer: ComposerState;
  patch: ComposerPatch;
  // The composer as last drawn, for handlers that run after an await.
  composerRef: RefObject<ComposerState>;
}

export function useComposerState(): ComposerStore {
  const [composer, setComposer] = useState<ComposerState>(initialComposer);
  const patch = useCallback((p: Partial<ComposerState>) => setComposer((c) => ({ ...c, ...p })), []);
  const composerRef = useRef(composer);
  composerRef.current = composer;
  return { composer, patch, composerRef };
}

// The chat a message is made in, and its reply target then.
interface Origin {
  convId: string;
  reply: LocalMessage | null;
}

export type SheetState = { kind: "location" } | { kind: "chain" } | { kind: "chainItem"; chain: LocalMessage } | null;

export interface Recording {
  recorder: MediaRecorder;
  stream: MediaStream;
  chunks: Blob[];
  startedAt: number;
}

export interface ChatSendArgs {
  convId: string;
  composerRef: RefObject<ComposerState>;
  patch: ComposerPatch;
  recording: RefObject<Recording | null>;
}

export interface ChatSend {
  sheet: SheetState;
  setSheet: (sheet: SheetState) => void;
  setText: (text: string) => void;
  sendText: () => Promise<void>;
  onPick: (kind: PickKind, file: File) => void;
  toggleRecording: () => Promise<void>;
  onLocation: () => void;
  sendLocation: (label: string, lat: number | null, lng: number | null) => Promise<unknown>;
  sendSimple: (content: string, o: SendOptions) => Promise<unknown>;
}

export function useChatSend({ convId, composerRef, patch, recording }: ChatSendArgs): ChatSend {
  const [sheet, setSheet] = useState<SheetState>(null);
  const askingMic = useRef(false);

  const typing = useMemo(() => makeTypingThrottle(() => host.sendTyping(convId).catch(() => {})), [convId]);
  const setText = useCallback(
    (text: string) => {
      patch({ text });
      typing();
    },
    [patch, typing],
  );

  const send = useCallback((content: string, o: SendOptions) => host.sendMessage(convId, content, o), [convId]);

  // The view stays while the user moves between chats, so an upload or a recording can finish
  // in another chat than the one it was made in. It still goes to that one, with that one's
  // reply target: the one chosen meanwhile while the user is still there, else the one it had.
  const openConv = useRef(convId);
  openConv.current = convId;
  const origin = (): Origin => ({ convId, reply: composerRef.current.reply });

  const sendText = async () => {
    const c = composerRef.current;
    const text = c.text.trim();
    if (!text || c.sending) return;
    const reply = c.reply;
    patch({ sending: true, text: "", emojiOpen: false, plusOpen: false, burn: false, reply: null });
    try {
      await send(text, { replyTo: reply?.id ?? null, burn: c.burn ? true : null });
    } catch {
      patch({ text });
    }
    patch({ sending: false });
  };

  const sendMedia = async (
    busy: string,
    failKey: TKey,
    work: () => Promise<[string, string, string]>,
    from: Origin = origin(),
  ) => {
    patch({ busy });
    try {
      const [content, kind, mediaUrl] = await work();
      const stayed = openConv.current === from.convId;
      const reply = stayed ? composerRef.current.reply : from.reply;
      await host.sendMessage(from.convId, content, { kind, mediaUrl, replyTo: reply?.id ?? null });
      if (openConv.current === from.convId) patch({ reply: null });
    } catch (e) {
      window.alert(`${t(failKey)}: ${failureText(e)}`);
    }
    patch({ busy: "" });
  };

  const onPick = (kind: PickKind, file: File) => {
    patch({ plusOpen: false });
    if (kind === "file") {
      if (file.size > MAX_FILE_BYTES) {
        window.alert(t("chat.fileTooBig"));
        return;
      }
      void sendMedia(t("chat.fileUploading"), "chat.imgFail", async () => {
        const url = await uploadBlob(file, "file", fileExtension(file.name));
        return [`${file.name} · ${fileSizeText(file.size)}`, "file", url];
      });
      return;
    }
    void sendMedia(t("chat.imgProcessing"), "chat.imgFail", async () => {
      const url = await uploadBlob(await compressImage(file), "image");
      return [t("chat.imageTag"), "image", url];
    });
  };

  const toggleRecording = async () => {
    const rec = recording.current;
    if (rec) {
      recording.current = null;
      rec.recorder.stop();
      return;
    }
    // A second press while the microphone is still being asked for must not start a second
    // recording.
    if (askingMic.current) return;
    askingMic.current = true;
    let stream: MediaStream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    } catch {
      window.alert(t("chat.micDenied"));
      return;
    } finally {
      askingMic.current = false;
    }
    let recorder: MediaRecorder;
    try {
      // No type asked for: the web view records what its platform can (mp4 in WebKitGTK).
      recorder = new MediaRecorder(stream);
    } catch (e) {
      stream.getTracks().forEach((tr) => tr.stop());
      window.alert(`${t("chat.voiceFail")}: ${failureText(e)}`);
      return;
    }
    const next: Recording = { recorder, stream, chunks: [], startedAt: Date.now() };
    const from = origin();
    recorder.ondataavailable = (e) => {
      if (e.data.size > 0) next.chunks.push(e.data);
    };
    recorder.onstop = () => {
      stream.getTracks().forEach((tr) => tr.stop());
      patch({ recording: false });
      const stoppedAt = Date.now();
      // Shorter than a second is a slip of the finger, not a message (even if it rounds up to 1).
      if (stoppedAt - next.startedAt < 1000) return;
      const seconds = voiceSeconds(next.startedAt, stoppedAt);
      // The recorder decides the container (WebKit records mp4, Chromium webm); keep its word.
      const type = recorder.mimeType || next.chunks[0]?.type || "audio/webm";
      const blob = new Blob(next.chunks, { type });
      void sendMedia(t("chat.voiceSending"), "chat.voiceFail", async () => {
        const url = await uploadBlob(blob, "voice");
        return [String(seconds), "voice", url];
      }, from);
    };
    try {
      recorder.start();
    } catch (e) {
      // A web view without an audio encoder refuses only here; the microphone must not stay on.
      stream.getTracks().forEach((tr) => tr.stop());
      window.alert(`${t("chat.voiceFail")}: ${failureText(e)}`);
      return;
    }
    recording.current = next;
    patch({ recording: true });
  };

  const sendLocation = (label: string, lat: number | null, lng: number | null) =>
    send(JSON.stringify({ label, lat, lng }), { kind: "location" }).catch((e) =>
      window.alert(errorMessage(e, t("moments.opFail"))),
    );

  const onLocation = () => {
    patch({ plusOpen: false });
    if (!("geolocation" in navigator) || !navigator.geolocation) {
      setSheet({ kind: "location" });
      return;
    }
    patch({ busy: t("chat.locating") });
    navigator.geolocation.getCurrentPosition(
      async (pos) => {
        await sendLocation(t("chat.myLoc"), pos.coords.latitude, pos.coords.longitude);
        patch({ busy: "" });
      },
      () => {
        patch({ busy: "" });
        setSheet({ kind: "location" });
      },
      { timeout: GEO_TIMEOUT_MS },
    );
  };

  const sendSimple = (content: string, o: SendOptions) =>
    send(content, o).catch((e) => window.alert(errorMessage(e, t("moments.opFail"))));

  return { sheet, setSheet, setText, sendText, onPick, toggleRecording, onLocation, sendLocation, sendSimple };
}
