import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { backStack } from "../base/back";
import { MenuCard } from "./Menu";

afterEach(cleanup);

// A button that opens a three-item menu, as the chat's ⋮ does.
function Opener({ picked }: { picked: string[] }) {
  const [open, setOpen] = useState(false);
  const items = ["Copy", "Quote", "Forward"].map((label) => ({ label, act: () => (picked.push(label), setOpen(false)) }));
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        open
      </button>
      {open && <MenuCard items={items} style={{ top: 0, left: 0 }} onClose={() => setOpen(false)} label="Menu" />}
    </>
  );
}

const focusedText = () => document.activeElement?.textContent;

describe("menu card", () => {
  it("takes the focus, moves with the arrows around both ends, chooses with Enter and gives the focus back", () => {
    const picked: string[] = [];
    render(<Opener picked={picked} />);
    const opener = screen.getByText("open");
    opener.focus();
    fireEvent.click(opener);
    const menu = screen.getByRole("menu", { name: "Menu" });
    expect(focusedText()).toBe("Copy");
    for (const [key, expected] of [
      ["ArrowUp", "Forward"],
      ["ArrowDown", "Copy"],
      ["ArrowDown", "Quote"],
      ["End", "Forward"],
      ["Home", "Copy"],
      ["ArrowDown", "Quote"],
    ]) {
      fireEvent.keyDown(menu, { key });
      expect(focusedText()).toBe(expected);
    }
    fireEvent.click(document.activeElement!);
    expect(picked).toEqual(["Quote"]);
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("closes on back (Esc) as the newest layer, and Tab leaves it closed", () => {
    render(<Opener picked={[]} />);
    fireEvent.click(screen.getByText("open"));
    act(() => void backStack.run());
    expect(screen.queryByRole("menu")).toBeNull();
    expect(backStack.run()).toBe(false);
    fireEvent.click(screen.getByText("open"));
    fireEvent.keyDown(screen.getByRole("menu"), { key: "Tab" });
    expect(screen.queryByRole("menu")).toBeNull();
  });
});
