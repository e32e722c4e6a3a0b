// The scanner's camera: the rear one preferred, its frames read once per display frame until a
// text is taken or the scanner closes, which releases the camera.
import { useEffect, useRef, useState, type RefObject } from "react";
import { makeFrameReader, type Decoded } from "./qrReader";

export type CameraPhase = "starting" | "on" | "manual";

// Answers true when the text was taken: reading stops and the camera is let go.
export type OnDecoded = (d: Decoded) => Promise<boolean>;

export function useQrCamera(video: RefObject<HTMLVideoElement | null>, onDecoded: OnDecoded): CameraPhase {
  const [phase, setPhase] = useState<CameraPhase>("starting");
  const handler = useRef(onDecoded);
  handler.current = onDecoded;

  useEffect(() => {
    let stopped = false;
    let stream: MediaStream | null = null;
    let frame = 0;
    const release = () => stream?.getTracks().forEach((track) => track.stop());
    const stop = () => {
      stopped = true;
      cancelAnimationFrame(frame);
      release();
    };

    (async () => {
      try {
        if (!navigator.mediaDevices?.getUserMedia) throw new Error("no camera");
        stream = await navigator.mediaDevices.getUserMedia({ video: { facingMode: "environment" }, audio: false });
      } catch {
        // No camera, or access refused: the code can still be typed.
        if (!stopped) setPhase("manual");
        return;
      }
      const el = video.current;
      if (stopped || !el) return release();
      el.srcObject = stream;
      await el.play().catch(() => {});
      if (stopped) return;
      setPhase("on");
      const reader = await makeFrameReader();
      const tick = async () => {
        if (stopped) return;
        const found = await reader.read(el).catch(() => null);
        if (found && !stopped && (await handler.current(found))) return stop();
        if (!stopped) frame = requestAnimationFrame(() => void tick());
      };
      frame = requestAnimationFrame(() => void tick());
    })();

    return stop;
  }, [video]);

  return phase;
}
