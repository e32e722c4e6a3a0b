import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { backStack } from "../base/back";
import { setLanguage } from "../base/i18n";
import { AiSettingsSheet } from "./AiSettings";
import { fakeAiHost, OPENAI_BASE, settle } from "./testHost";

beforeEach(() => setLanguage("en-US"));
afterEach(cleanup);

const providerSelect = () => document.querySelector("select") as HTMLSelectElement;
const endpoint = () => screen.getByPlaceholderText(OPENAI_BASE) as HTMLInputElement;
const keyInput = () => document.querySelector('input[type="password"]') as HTMLInputElement;
const modelInput = () => screen.getByLabelText("Model") as HTMLInputElement;
const link = () => screen.queryByRole("link", { name: "Get an API key ↗" }) as HTMLAnchorElement | null;
const text = (s: string) => screen.queryByText(s);
const MAINLAND = "This provider may not be reachable from mainland China.";
const NO_LIST = "This provider does not expose a model list — type the model name manually.";

async function open(onClose = () => {}) {
  render(<AiSettingsSheet onClose={onClose} />);
  await settle();
}

describe("settings sheet", () => {
  it("opens with nothing stored as a custom provider on the default endpoint", async () => {
    fakeAiHost();
    await open();
    expect(providerSelect().value).toBe("custom");
    expect(endpoint().value).toBe(OPENAI_BASE);
    expect(modelInput().value).toBe("");
    expect(keyInput().placeholder).toBe("Paste this provider API key");
    expect(keyInput().value).toBe("");
    expect(text(MAINLAND)).toBeNull();
    expect(link()).toBeNull();
    expect(text("Remove key")).toBeNull();
  });

  it("shows a stored setup without its key, and a stored id outside the table as it is", async () => {
    fakeAiHost({ provider: "my-proxy", base_url: "https://proxy.local/v1", api_key: "sk-1", model: "m1" });
    await open();
    expect(providerSelect().value).toBe("my-proxy");
    expect(endpoint().value).toBe("https://proxy.local/v1");
    expect(modelInput().value).toBe("m1");
    expect(keyInput().value).toBe("");
    expect(keyInput().placeholder).toBe("Already saved (leave blank to keep it)");
    expect(text("A key is stored on this device")).not.toBeNull();
    expect(text(MAINLAND)).not.toBeNull();
  });

  it("falls back to empty fields and the custom provider when the host fails", async () => {
    const host = fakeAiHost({ provider: "openai", model: "x" });
    host.answers.ai_config_get = () => Promise.reject({ code: "bad_response", detail: "" });
    await open();
    expect(providerSelect().value).toBe("custom");
    expect(endpoint().value).toBe("");
    expect(modelInput().value).toBe("");
  });

  it("switches links, hints and endpoint with the chosen provider", async () => {
    fakeAiHost({ base_url: "https://mine.example/v1" });
    await open();

    fireEvent.change(providerSelect(), { target: { value: "deepseek" } });
    expect(link()?.href).toBe("https://platform.deepseek.com/api_keys");
    expect(link()?.target).toBe("_blank");
    expect(endpoint().value).toBe("https://api.deepseek.com");
    expect(text(NO_LIST)).toBeNull();
    expect(text(MAINLAND)).toBeNull();

    fireEvent.change(providerSelect(), { target: { value: "google" } });
    expect(link()?.href).toBe("https://aistudio.google.com/apikey");
    expect(text(NO_LIST)).not.toBeNull();
    expect(text(MAINLAND)).not.toBeNull();
    expect(endpoint().value).toBe("https://generativelanguage.googleapis.com/v1beta/openai");

    fireEvent.change(providerSelect(), { target: { value: "custom" } });
    expect(endpoint().value).toBe("");
    expect(link()).toBeNull();
    expect(text(MAINLAND)).toBeNull();
  });

  it("saves without a key when none is typed, and always empties the key input after saving", async () => {
    const host = fakeAiHost({ provider: "openai", api_key: "sk-old", model: "m" });
    await open();
    fireEvent.change(modelInput(), { target: { value: "m2" } });
    fireEvent.click(screen.getByText("Save"));
    await settle();
    expect(host.called("ai_config_set")[0].args.cfg).toEqual({ provider: "openai", base_url: OPENAI_BASE, model: "m2" });
    expect(host.cfg.api_key).toBe("sk-old");
    expect(text("Saved")).not.toBeNull();

    fireEvent.change(keyInput(), { target: { value: "  sk-new  " } });
    fireEvent.click(screen.getByText("Save"));
    await settle();
    expect(host.called("ai_config_set")[1].args.cfg).toMatchObject({ api_key: "sk-new" });
    expect(keyInput().value).toBe("");
    expect(keyInput().placeholder).toBe("Already saved (leave blank to keep it)");
  });

  it("removes the key with a record holding only an empty key", async () => {
    const host = fakeAiHost({ provider: "openai", api_key: "sk-old", model: "m" });
    await open();
    fireEvent.click(screen.getByText("Remove key"));
    await settle();
    expect(host.called("ai_config_set")[0].args.cfg).toEqual({ api_key: "" });
    expect(text("Key removed")).not.toBeNull();
    expect(text("A key is stored on this device")).toBeNull();
    expect(keyInput().placeholder).toBe("Paste this provider API key");
  });

  it("fills an empty model with the first fetched id and leaves a typed one alone", async () => {
    fakeAiHost({ api_key: "k" });
    await open();
    fireEvent.click(screen.getByText("Fetch model list"));
    await settle();
    expect(modelInput().value).toBe("a-model");
    expect(text("Model list fetched")).not.toBeNull();
    expect([...document.querySelectorAll("datalist option")].map((o) => (o as HTMLOptionElement).value)).toEqual([
      "a-model",
      "b-model",
    ]);

    fireEvent.change(modelInput(), { target: { value: "mine" } });
    fireEvent.click(screen.getByText("Fetch model list"));
    await settle();
    expect(modelInput().value).toBe("mine");
  });

  it("disables every action while one runs and reports the provider's words on failure", async () => {
    const host = fakeAiHost({ api_key: "k", model: "m" });
    let fail: (e: unknown) => void = () => {};
    host.answers.ai_test = () => new Promise((_, reject) => (fail = reject));
    await open();
    fireEvent.click(screen.getByText("Test connection"));
    await settle();
    const testing = screen.getByText("Testing…") as HTMLButtonElement;
    expect(testing.disabled).toBe(true);
    for (const label of ["Save", "Fetch model list", "Remove key"]) {
      expect((screen.getByText(label) as HTMLButtonElement).disabled).toBe(true);
    }
    fireEvent.click(screen.getByText("Save"));
    await act(async () => fail({ code: "key_invalid", detail: "Incorrect API key provided" }));
    expect(host.called("ai_config_set")).toHaveLength(0);
    expect(text("Incorrect API key provided")).not.toBeNull();
    expect((screen.getByText("Save") as HTMLButtonElement).disabled).toBe(false);
  });

  it("shows the start of the test reply after the OK text, and clears it on the next action", async () => {
    const host = fakeAiHost({ api_key: "k", model: "m" });
    host.answers.ai_test = () => ({ text: "p".repeat(100) });
    await open();
    fireEvent.click(screen.getByText("Test connection"));
    await settle();
    expect(document.querySelector(".ai-success")?.textContent).toBe("Connection OK:  " + "p".repeat(80));
    host.answers.ai_models = () => Promise.reject({ code: "no_key", detail: "" });
    fireEvent.click(screen.getByText("Fetch model list"));
    await settle();
    expect(document.querySelector(".ai-success")).toBeNull();
    expect(document.querySelector(".ai-error")?.textContent).toBe("Request failed. Check the endpoint, key and model name.");
  });

  it("closes on back and stops taking back presses once gone", async () => {
    fakeAiHost();
    let closed = 0;
    await open(() => closed++);
    expect(backStack.run()).toBe(true);
    expect(closed).toBe(1);
    cleanup();
    expect(backStack.run()).toBe(false);
  });
});
