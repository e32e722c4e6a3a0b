import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { host } from "../host/bridge";
import { BUILD, login, register, sendRegisterCode } from "../service/api";
import { errorMessage } from "../base/errors";
import { t } from "../base/i18n";
import { useLang } from "../base/useLang";

type Mode = "login" | "register";

const message = (e: unknown) => errorMessage(e, typeof e === "string" && e ? e : t("ui.loadFail"));

// The e-mail code countdown: 60, 59, … 1, then idle again.
function useCountdown(): [number, () => void] {
  const [left, setLeft] = useState(0);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);
  const stop = () => {
    if (timer.current) clearInterval(timer.current);
    timer.current = null;
  };
  useEffect(() => stop, []);
  const start = () => {
    stop();
    setLeft(60);
    timer.current = setInterval(() => {
      setLeft((n) => {
        if (n <= 1) {
          stop();
          return 0;
        }
        return n - 1;
      });
    }, 1000);
  };
  return [left, start];
}

export function SignIn({ onDone }: { onDone: () => void }) {
  useLang();
  const [mode, setMode] = useState<Mode>("login");
  const [identifier, setIdentifier] = useState("");
  const [username, setUsername] = useState("");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [code, setCode] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [countdown, startCountdown] = useCountdown();

  const sendCode = async () => {
    const addr = email.trim();
    if (!addr.includes("@")) {
      setError(t("login.emailInvalid"));
      return;
    }
    try {
      await sendRegisterCode(addr);
      setError("");
      startCountdown();
    } catch (e) {
      setError(message(e));
    }
  };

  const submit = async () => {
    setError("");
    setBusy(true);
    try {
      if (mode === "login") await login(identifier.trim(), password);
      else await register(username.trim(), password, email.trim(), code.trim());
      host.startWs().catch(() => {});
      onDone();
    } catch (e) {
      setError(message(e));
    }
    setBusy(false);
  };

  const onEnter = (e: KeyboardEvent) => {
    // Enter that picks an input-method candidate (isComposing; 229 from engines that end the
    // composition first) belongs to the text, not the form.
    if (e.key === "Enter" && !e.nativeEvent.isComposing && e.keyCode !== 229) void submit();
  };

  return (
    <main className="login-wrap">
      <div className="login-card">
        <h1 className="login-logo">Vorn</h1>
        <div className="login-build">{BUILD}</div>
        {mode === "login" ? (
          <input
            className="input"
            name="identifier"
            placeholder={t("login.identifier")}
            value={identifier}
            onChange={(e) => setIdentifier(e.target.value)}
            onKeyDown={onEnter}
          />
        ) : (
          <>
            <input
              className="input"
              name="email"
              placeholder={t("login.emailRequired")}
              value={email}
              onChange={(e) => setEmail(e.target.value)}
            />
            <div className="login-code-row">
              <input
                className="input"
                name="code"
                placeholder={t("login.emailCode")}
                value={code}
                onChange={(e) => setCode(e.target.value)}
              />
              <button className="btn-secondary" type="button" disabled={countdown > 0 || busy} onClick={sendCode}>
                {countdown > 0 ? `${countdown}s` : t("login.sendCode")}
              </button>
            </div>
            <input
              className="input"
              name="username"
              placeholder={t("login.username")}
              value={username}
              onChange={(e) => setUsername(e.target.value)}
            />
          </>
        )}
        <input
          className="input"
          name="password"
          type="password"
          placeholder={t("login.password")}
          value={password}
          onChange={(e) => setPassword(e.target.value)}
          onKeyDown={onEnter}
        />
        {error && (
          <div className="login-error" role="alert">
            {error}
          </div>
        )}
        <button className="btn-primary" type="button" disabled={busy} onClick={submit}>
          {busy ? "…" : mode === "login" ? t("login.signIn") : t("login.signUp")}
        </button>
        <button
          className="login-switch"
          type="button"
          onClick={() => setMode(mode === "login" ? "register" : "login")}
        >
          {mode === "login" ? t("login.noAccount") : t("login.hasAccount")}
        </button>
      </div>
    </main>
  );
}
