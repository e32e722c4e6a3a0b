// The add-friend search: by phone for a number, by name otherwise; only the latest answer counts.
import { useCallback, useRef, useState } from "react";
import { errorMessage } from "../../base/errors";
import { t } from "../../base/i18n";
import { findByPhone, searchUsers, type UserHit } from "./contactsApi";
import { searchPlan } from "./contactsRules";

export function useUserSearch() {
  const [text, setText] = useState("");
  const [results, setResults] = useState<UserHit[]>([]);
  const [searching, setSearching] = useState(false);
  const [error, setError] = useState("");
  const latest = useRef(0);

  const run = useCallback(async (raw: string) => {
    const plan = searchPlan(raw);
    const ticket = ++latest.current;
    if (plan.kind === "tooShort") {
      setResults([]);
      setSearching(false);
      setError(t("contacts.minChars"));
      return;
    }
    setSearching(true);
    setError("");
    try {
      const found = plan.kind === "phone" ? await findByPhone(plan.phone) : await searchUsers(plan.q);
      if (ticket === latest.current) setResults(found);
    } catch (e) {
      if (ticket === latest.current) setError(errorMessage(e, t("moments.opFail")));
    } finally {
      if (ticket === latest.current) setSearching(false);
    }
  }, []);

  return { text, setText, results, searching, error, search: () => void run(text) };
}
