import { useSyncExternalStore } from "react";
import { currentLang, subscribeLang } from "./i18n";

// Components that show texts call this so a language change re-renders them.
export function useLang() {
  return useSyncExternalStore(subscribeLang, currentLang);
}
