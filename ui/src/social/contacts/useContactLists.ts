// Friends and friend requests as the host's store holds them, read again on every change notice.
// A load that fails leaves the list as it was.
import { useCallback, useEffect, useState } from "react";
import { host, type Friend, type FriendRequest } from "../../host/bridge";
import { on } from "../../host/events";

export function useContactLists() {
  const [friends, setFriends] = useState<Friend[]>([]);
  const [requests, setRequests] = useState<FriendRequest[]>([]);
  const reload = useCallback(() => {
    host.localFriends().then(setFriends, () => {});
    host.localFriendRequests().then(setRequests, () => {});
  }, []);
  useEffect(() => {
    reload();
    return on("db-updated", reload);
  }, [reload]);
  return { friends, requests, reload };
}
