import { isWebAddress } from "./notificationsRules";

// Opens a notification's or notice's address in a new browser window; anything but a web address
// is left alone, and a window that does not open is nothing to report.
export function openWebAddress(url: string): void {
  if (!isWebAddress(url)) return;
  try {
    window.open(url.trim(), "_blank", "noopener");
  } catch {
    // No window to show.
  }
}
