// The deep-link entry an embedding shell calls with a "vorn://group/…" text. Signed in, the join
// sheet opens at once; signed out, the code waits in this window's session storage and the sheet
// opens right after the next sign-in, once.
import { useCallback, useEffect, useRef, useState } from "react";
import { deepLinkCode, keepPendingJoin, takePendingJoin } from "./profileRules";

declare global {
  interface Window {
    __vornDeepLink?: (text: string) => void;
  }
}

export interface JoinRequest {
  // The invite code whose join sheet should open now.
  code: string | null;
  taken(): void;
}

export function useDeepLinks(signedIn: boolean): JoinRequest {
  const [code, setCode] = useState<string | null>(null);
  const signedInRef = useRef(signedIn);
  signedInRef.current = signedIn;

  useEffect(() => {
    window.__vornDeepLink = (text: string) => {
      const c = deepLinkCode(text);
      if (!c) return;
      if (signedInRef.current) setCode(c);
      else keepPendingJoin(sessionStorage, c);
    };
    return () => {
      delete window.__vornDeepLink;
    };
  }, []);

  useEffect(() => {
    if (!signedIn) {
      setCode(null);
      return;
    }
    const waiting = takePendingJoin(sessionStorage);
    if (waiting) setCode(waiting);
  }, [signedIn]);

  const taken = useCallback(() => setCode(null), []);
  return { code, taken };
}
