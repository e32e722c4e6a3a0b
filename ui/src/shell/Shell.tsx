import { useBoot } from "./useBoot";

export function Shell() {
  const { ready, bootError } = useBoot();
  if (ready && bootError) return <div className="boot-error">{bootError}</div>;
  return <div className="placeholder">…</div>;
}
