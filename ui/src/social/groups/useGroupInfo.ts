// The group info sheet's service state: meta and owner flag, and (for the owner) join requests,
// loaded on opening and again whenever `reload` is called. Only the newest load of each shows: a
// meta answer started before a transfer must not give the old owner's controls back.
import { useCallback, useEffect, useState } from "react";
import { STALE, useLatest } from "../../base/useLatest";
import { fetchGroupMeta, fetchJoinRequests, type GroupInfo, type GroupMeta, type JoinRequest } from "./groupsApi";
import { isOwner } from "./groupsRules";

export function useGroupInfo(convId: string, selfId: string) {
  const [meta, setMeta] = useState<GroupMeta | null>(null);
  const [roster, setRoster] = useState<GroupInfo["memberIds"]>([]);
  const [owner, setOwnerFlag] = useState(false);
  const [requests, setRequests] = useState<JoinRequest[]>([]);
  const [round, setRound] = useState(0);
  const metaLoad = useLatest();
  const requestLoad = useLatest();

  useEffect(() => {
    metaLoad.run((signal) => fetchGroupMeta(convId, signal)).then(
      (info) => {
        if (info === STALE) return;
        setMeta(info.meta);
        setRoster(info.memberIds);
        setOwnerFlag(isOwner(info, selfId));
      },
      // A failed load hides what only the meta tells; the owner flag stays as it was known.
      () => setMeta(null),
    );
  }, [convId, selfId, round, metaLoad]);

  useEffect(() => {
    if (!owner) {
      requestLoad.cancel();
      setRequests([]);
      return;
    }
    requestLoad.run((signal) => fetchJoinRequests(convId, signal)).then(
      (r) => r !== STALE && setRequests(r),
      () => setRequests([]),
    );
  }, [convId, owner, round, requestLoad]);

  // A change made here (a transfer) outranks any load still under way.
  const setOwner = useCallback(
    (v: boolean) => {
      metaLoad.cancel();
      setOwnerFlag(v);
    },
    [metaLoad],
  );
  const reload = useCallback(() => setRound((n) => n + 1), []);
  return { meta, roster, owner, setOwner, requests, setRequests, reload };
}
