// Every area's styles reach the injected stylesheet: a part left out of the concatenation as a
// statement of its own still compiles, and its screens lose their layout without a word.
import { assistantStyles } from "../assistant/styles";
import { chatStyles } from "../social/chat/chatStyles";
import { contactsStyles } from "../social/contacts/contactsStyles";
import { groupsStyles } from "../social/groups/groupsStyles";
import { meStyles } from "../social/me/meStyles";
import { momentsStyles } from "../social/moments/momentsStyles";
import { nearbyStyles } from "../social/nearby/nearbyStyles";
import { notificationsStyles } from "../social/notifications/notificationsStyles";
import { pollsStyles } from "../social/polls/pollsStyles";
import { profileStyles } from "../social/profile/profileStyles";
import { stylesheet } from "./styles";

it.each(Object.entries({ contactsStyles, groupsStyles, meStyles, momentsStyles, nearbyStyles, notificationsStyles, pollsStyles, profileStyles, assistantStyles, chatStyles }))("the stylesheet holds %s", (_, css) => {
  expect(stylesheet).toContain(css);
});
