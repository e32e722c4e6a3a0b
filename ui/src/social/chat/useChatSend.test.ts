import { act, renderHook } from "@testing-library/react";
import { useRef } from "react";
import { vi } from "vitest";
import { installFakeIpc, localMessage } from "../../testFixtures";
import { setLanguage } from "../../base/i18n";
import { useChatSend, useComposerState, type Recording } from "./useChatSend";

function setUp() {
  const host = installFakeIpc(() => null);
  const { result } = renderHook(() => {
    const store = useComposerState();
    const recording = useRef<Recording | null>(null);
    const send = useChatSend({ convId: "c1", composerRef: store.composerRef, patch: store.patch, recording });
    return { ...send, composer: store.composer };
  });
  return { host, result };
}

type Geo = "none" | "denied" | "found";

function stubGeolocation(geo: Geo) {
  const value =
    geo === "none"
      ? undefined
      : {
          getCurrentPosition: (found: PositionCallback, failed: PositionErrorCallback) =>
            geo === "found"
              ? found({ coords: { latitude: 31.2, longitude: 121.5 } } as GeolocationPosition)
              : failed({ code: 1 } as GeolocationPositionError),
        };
  Object.defineProperty(navigator, "geolocation", { configurable: true, value });
}

beforeEach(() => {
  setLanguage("en-US");
  vi.stubGlobal("alert", vi.fn());
});
afterEach(() => vi.unstubAllGlobals());

describe("sending a location", () => {
  it.each<{ geo: Geo; sent: unknown[]; sheet: boolean }>([
    { geo: "none", sent: [], sheet: true },
    { geo: "denied", sent: [], sheet: true },
    {
      geo: "found",
      sent: [{ content: JSON.stringify({ label: "My location", lat: 31.2, lng: 121.5 }), kind: "location" }],
      sheet: false,
    },
  ])("sends the position when one is found and otherwise asks for a place by hand ($geo)", async (c) => {
    stubGeolocation(c.geo);
    const { host, result } = setUp();
    await act(async () => result.current.onLocation());
    expect(host.of("send_message")).toEqual(c.sent.map((s) => expect.objectContaining(s)));
    expect(result.current.sheet).toEqual(c.sheet ? { kind: "location" } : null);
    expect(result.current.composer.busy).toBe("");
  });
});

describe("the microphone", () => {
  it("is asked for once however often the button is pressed meanwhile, and again after a refusal", async () => {
    let refuse!: (e: Error) => void;
    const getUserMedia = vi.fn(() => new Promise<MediaStream>((_, reject) => (refuse = reject)));
    Object.defineProperty(navigator, "mediaDevices", { configurable: true, value: { getUserMedia } });
    const { result } = setUp();
    let first!: Promise<void>;
    act(() => {
      first = result.current.toggleRecording();
    });
    await act(async () => result.current.toggleRecording());
    expect(getUserMedia).toHaveBeenCalledTimes(1);
    await act(async () => {
      refuse(new Error("NotAllowedError"));
      await first;
    });
    expect(window.alert).toHaveBeenCalledWith("Microphone unavailable, check permission");
    expect(result.current.composer.recording).toBe(false);
    act(() => void result.current.toggleRecording());
    expect(getUserMedia).toHaveBeenCalledTimes(2);
  });
});

describe("an upload that finishes in another chat", () => {
  it("goes to the chat it was made in with that chat's reply target, leaving the new chat's alone", async () => {
    const host = installFakeIpc(() => null);
    let finish: (r: Response) => void = () => {};
    vi.stubGlobal("fetch", () => new Promise<Response>((resolve) => (finish = resolve)));
    const { result, rerender } = renderHook(
      ({ convId }) => {
        const store = useComposerState();
        const recording = useRef<Recording | null>(null);
        const send = useChatSend({ convId, composerRef: store.composerRef, patch: store.patch, recording });
        return { ...send, store };
      },
      { initialProps: { convId: "c1" } },
    );
    act(() => result.current.store.patch({ reply: localMessage({ id: 11, conversation_id: "c1" }) }));
    await act(async () => result.current.onPick("file", new File(["x"], "notes.txt")));

    rerender({ convId: "c2" });
    act(() => result.current.store.patch({ reply: localMessage({ id: 22, conversation_id: "c2" }) }));
    await act(async () => finish(new Response(JSON.stringify({ url: "/files/n.txt" }), { status: 200 })));

    expect(host.of("send_message")).toEqual([
      expect.objectContaining({ convId: "c1", kind: "file", mediaUrl: "/files/n.txt", replyTo: 11 }),
    ]);
    expect(result.current.store.composer.reply?.id).toBe(22);
  });
});
