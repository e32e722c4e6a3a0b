import { useEffect, useState } from "react";
import { host } from "../bridge";
import { t } from "./i18n";

export interface BootState {
  ready: boolean;
  bootError: string;
}

// Boot of the shell: a store the host could not open is reported before anything else shows.
export function useBoot(): BootState {
  const [state, setState] = useState<BootState>({ ready: false, bootError: "" });
  useEffect(() => {
    let alive = true;
    (async () => {
      let bootError = "";
      try {
        const err = await host.bootError();
        if (err) bootError = `${t("common.localDb")}: ${err}`;
      } catch {
        // The page still boots without the answer.
      }
      if (alive) setState({ ready: true, bootError });
    })();
    return () => {
      alive = false;
    };
  }, []);
  return state;
}
