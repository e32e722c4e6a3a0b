// The group info sheet's service state: meta and owner flag, and (for the owner) join requests,
// loaded on opening and again whenever `reload` is called.
import { useCallback, useEffect, useRef, useState } from "react";
import { fetchGroupMeta, fetchJoinRequests, type GroupMeta, type JoinRequest } from "./groupsApi";
import { isOwner } from "./groupsRules";

export function useGroupInfo(convId: string, selfId: string) {
  const [meta, setMeta] = useState<GroupMeta | null>(null);
  const [owner, setOwner] = useState(false);
  const [requests, setRequests] = useState<JoinRequest[]>([]);
  const [round, setRound] = useState(0);
  const open = useRef(true);

  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  useEffect(() => {
    fetchGroupMeta(convId).then(
      (info) => {
        if (!open.current) return;
        setMeta(info.meta);
        setOwner(isOwner(info, selfId));
      },
      // A failed load hides what only the meta tells; the owner flag stays as it was known.
      () => open.current && setMeta(null),
    );
  }, [convId, selfId, round]);

  useEffect(() => {
    if (!owner) {
      setRequests([]);
      return;
    }
    fetchJoinRequests(convId).then(
      (r) => open.current && setRequests(r),
      () => open.current && setRequests([]),
    );
  }, [convId, owner, round]);

  const reload = useCallback(() => setRound((n) => n + 1), []);
  return { meta, owner, setOwner, requests, setRequests, reload };
}
