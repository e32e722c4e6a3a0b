// The red count badges (the chats tab, the Me tab's notifications row) stop at "99+".
export function badgeText(total: number): string {
  return total > 99 ? "99+" : String(total);
}
