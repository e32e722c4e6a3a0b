import { useEffect, type RefObject } from "react";
import { host } from "../host/bridge";
import { stylesheet } from "./styles";

// A picture of the signed-in first screen (the list with nothing open), kept in the user's
// store: the next start shows it in the start page, inert, before any script has run, and the
// first render replaces it. It is the screen as this page last drew it, so it is only ever
// shown for the moments until the live one is drawn from the same store.

// The store key the host reads when it builds the start page.
export const PICTURE_KEY = "first_screen";
// The stylesheet the host puts in the start page with a picture; the script's own replaces it.
export const PICTURE_STYLE_ID = "vorn-picture-style";
// Taken once the screen has been still this long: a list that is still filling in is not kept.
export const PICTURE_QUIET_MS = 1500;
// A larger picture would cost the start page more to carry than it saves.
export const PICTURE_MAX_CHARS = 512 * 1024;

export interface FirstScreenView {
  screen: string;
  selectedId: string | null;
  layersOpen: boolean;
  search: string;
  loaded: boolean;
}

// What the next start would show first: the chats screen with its list loaded, no chat, layer
// or search open.
export function showsFirstScreen(v: FirstScreenView): boolean {
  return v.screen === "chats" && v.selectedId === null && !v.layersOpen && v.search === "" && v.loaded;
}

// The stored form of a picture of `shell`, or null when it is too large to be worth carrying.
// Of its images only those from the media cache are kept: one from the network would be asked
// for in the moments before the page replaces the picture, and dropped half-loaded.
export function pictureOf(shell: Element, css: string = stylesheet): string | null {
  const copy = shell.cloneNode(true) as Element;
  for (const img of copy.querySelectorAll("img")) {
    if (!(img.getAttribute("src") ?? "").startsWith("asset:")) img.removeAttribute("src");
  }
  const html = copy.outerHTML;
  if (html.length + css.length > PICTURE_MAX_CHARS) return null;
  return JSON.stringify({ html, css });
}

// The start page's stylesheet for the picture, once the script's own is in place.
export function dropPictureStyle(doc: Document = document): void {
  doc.getElementById(PICTURE_STYLE_ID)?.remove();
}

// The picture this page last wrote (a reloaded page writes its first one again).
let written: string | null = null;

// Keeps the picture of `shell` while `shown`: taken when the screen has been still for
// PICTURE_QUIET_MS, and written only when it differs from the one this page last wrote.
export function useFirstScreenPicture(shell: RefObject<HTMLElement | null>, shown: boolean): void {
  useEffect(() => {
    const el = shell.current;
    if (!shown || !el || typeof MutationObserver === "undefined") return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const take = () => {
      const picture = pictureOf(el);
      if (picture === null || picture === written) return;
      written = picture;
      host.kvSet(PICTURE_KEY, picture).catch(() => {
        // Written again at the next change.
        if (written === picture) written = null;
      });
    };
    const later = () => {
      clearTimeout(timer);
      timer = setTimeout(take, PICTURE_QUIET_MS);
    };
    const watch = new MutationObserver(later);
    watch.observe(el, { subtree: true, childList: true, characterData: true, attributes: true });
    later();
    return () => {
      watch.disconnect();
      clearTimeout(timer);
    };
  }, [shell, shown]);
}
