import { act, fireEvent, render, screen } from "@testing-library/react";
import { vi } from "vitest";
import { setLanguage } from "../base/i18n";
import { SignIn } from "./SignIn";

const sent: { url: string; body: unknown }[] = [];

beforeEach(() => {
  setLanguage("en-US");
  sent.length = 0;
  window.__VORN_IPC__ = { invoke: async () => null, listen: async () => () => {} };
  vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
    sent.push({ url, body: init.body ? JSON.parse(init.body as string) : undefined });
    return new Response(JSON.stringify({ error: "username already taken" }), { status: 400 });
  });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const flush = () => act(async () => {});

describe("sign-in card", () => {
  it("runs the code countdown from 60s down and back to the send label, disabled throughout", async () => {
    vi.useFakeTimers();
    sent.length = 0;
    vi.stubGlobal("fetch", async (url: string) => (sent.push({ url, body: null }), new Response("{}", { status: 200 })));
    render(<SignIn onDone={() => {}} />);
    fireEvent.click(screen.getByText("No account? Register"));
    fireEvent.change(screen.getByPlaceholderText("Email (required)"), { target: { value: " a@b.c " } });
    fireEvent.click(screen.getByText("Send code"));
    await flush();
    const button = () => document.querySelector(".login-code-row button") as HTMLButtonElement;
    expect([button().textContent, button().disabled]).toEqual(["60s", true]);
    await act(async () => vi.advanceTimersByTime(1000));
    expect(button().textContent).toBe("59s");
    await act(async () => vi.advanceTimersByTime(58_000));
    expect([button().textContent, button().disabled]).toEqual(["1s", true]);
    await act(async () => vi.advanceTimersByTime(1000));
    expect([button().textContent, button().disabled]).toEqual(["Send code", false]);
    expect(sent.map((s) => s.url.endsWith("/api/auth/email/register-code"))).toEqual([true]);
  });

  it("refuses an address without @ before sending anything", async () => {
    render(<SignIn onDone={() => {}} />);
    fireEvent.click(screen.getByText("No account? Register"));
    fireEvent.change(screen.getByPlaceholderText("Email (required)"), { target: { value: "nobody" } });
    fireEvent.click(screen.getByText("Send code"));
    await flush();
    expect(screen.getByText("Enter a valid email")).toBeTruthy();
    expect(sent).toEqual([]);
  });

  it("submits on Enter only in the password input, with the service's error on the card", async () => {
    render(<SignIn onDone={() => {}} />);
    fireEvent.click(screen.getByText("No account? Register"));
    for (const ph of ["Email (required)", "Verification code", "Username"]) {
      fireEvent.change(screen.getByPlaceholderText(ph), { target: { value: ` ${ph} ` } });
      fireEvent.keyDown(screen.getByPlaceholderText(ph), { key: "Enter" });
    }
    await flush();
    expect(sent).toEqual([]);
    fireEvent.change(screen.getByPlaceholderText("Password"), { target: { value: " pw " } });
    // Enter confirming an input-method candidate is not a submit.
    fireEvent.keyDown(screen.getByPlaceholderText("Password"), { key: "Enter", isComposing: true });
    fireEvent.keyDown(screen.getByPlaceholderText("Password"), { key: "Enter", keyCode: 229 });
    await flush();
    expect(sent).toEqual([]);
    fireEvent.keyDown(screen.getByPlaceholderText("Password"), { key: "Enter" });
    await flush();
    await flush();
    expect(sent[0].body).toEqual({ username: "Username", password: " pw ", email: "Email (required)", email_code: "Verification code" });
    expect(screen.getByText("This username is taken")).toBeTruthy();
    // Switching modes keeps what was typed and the error.
    fireEvent.click(screen.getByText("Have an account? Sign in"));
    expect(screen.getByText("This username is taken")).toBeTruthy();
    expect((screen.getByPlaceholderText("Password") as HTMLInputElement).value).toBe(" pw ");
  });
});
