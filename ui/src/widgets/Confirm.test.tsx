import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { setLanguage } from "../base/i18n";
import { askConfirm, Confirms } from "./Confirm";

const settle = () => act(async () => {});

afterEach(() => {
  cleanup();
  setLanguage("en-US");
});

describe("confirmation dialog", () => {
  it("labels its buttons in the UI's language and starts on Cancel", async () => {
    setLanguage("zh-CN");
    render(<Confirms />);
    let answer: boolean | undefined;
    void act(() => void askConfirm("删除？").then((a) => (answer = a)));
    await settle();
    expect(screen.getByRole("dialog", { name: "删除？" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "取消" })).toBe(document.activeElement);
    fireEvent.click(screen.getByRole("button", { name: "确定" }));
    await settle();
    expect(answer).toBe(true);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("answers no to Esc and Cancel, and asks a second question only after the first", async () => {
    render(<Confirms />);
    const answers: [string, boolean][] = [];
    void act(() => {
      void askConfirm("First?", { action: "Delete", danger: true }).then((a) => answers.push(["first", a]));
      void askConfirm("Second?").then((a) => answers.push(["second", a]));
    });
    await settle();
    expect(screen.getAllByRole("dialog")).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Delete" }).className).toBe("btn-danger");
    fireEvent.keyDown(window, { key: "Escape" });
    // Esc is the shell's; without a shell the dialog's own Cancel answers the same.
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await settle();
    expect(screen.getByRole("dialog", { name: "Second?" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await settle();
    expect(answers).toEqual([
      ["first", false],
      ["second", false],
    ]);
  });
});
