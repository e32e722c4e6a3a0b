// Open chat with user: the one-to-one conversation is made (or found) by the service, opened on
// the chats screen, and the lists catch up through a sync. A failure that means the session has
// ended offers signing in again.
import { errorMessage, failureStatus } from "../../base/errors";
import { t } from "../../base/i18n";
import { askConfirm } from "../../widgets/Confirm";
import { createConversation } from "./contactsApi";

// A failed chat opening the service refused for want of a valid session offers signing in again.
export function offersRelogin(e: unknown): boolean {
  return failureStatus(e) === 401;
}

export async function openChatWithUser(userId: string, open: (convId: string) => void, logout: () => void): Promise<void> {
  let convId: string;
  try {
    convId = await createConversation(userId);
  } catch (e) {
    if (offersRelogin(e)) {
      if (await askConfirm(t("me.reloginConfirm"))) logout();
    } else {
      window.alert(errorMessage(e, t("moments.opFail")));
    }
    return;
  }
  open(convId);
}
