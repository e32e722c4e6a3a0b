// Open chat with user: the one-to-one conversation is made (or found) by the service, opened on
// the chats screen, and the lists catch up through a sync. A failure that means the session has
// ended offers signing in again.
import { errorMessage } from "../../shell/errors";
import { t } from "../../shell/i18n";
import { createConversation } from "./contactsApi";
import { offersRelogin } from "./contactsRules";

export async function openChatWithUser(userId: string, open: (convId: string) => void, logout: () => void): Promise<void> {
  let convId: string;
  try {
    convId = await createConversation(userId);
  } catch (e) {
    const message = errorMessage(e, t("moments.opFail"));
    if (offersRelogin(message)) {
      if (window.confirm(t("me.reloginConfirm"))) logout();
    } else {
      window.alert(message);
    }
    return;
  }
  open(convId);
}
