// Work that should not run before the screen it follows is painted.

// How long to wait for a frame that may never come: a window that is hidden or minimised draws
// none, and its session must still start.
export const PAINT_WAIT_MS = 200;

// Runs `job` once, after the next frame is painted (the second animation frame from now), or
// after PAINT_WAIT_MS if no frame comes by then. The function it returns cancels a job that has
// not run yet.
export function afterPaint(job: () => void, waitMs: number = PAINT_WAIT_MS): () => void {
  let done = false;
  let frame = 0;
  const stop = () => {
    done = true;
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
  const run = () => {
    if (done) return;
    stop();
    job();
  };
  const timer = setTimeout(run, waitMs);
  frame = requestAnimationFrame(() => {
    frame = requestAnimationFrame(run);
  });
  return stop;
}
