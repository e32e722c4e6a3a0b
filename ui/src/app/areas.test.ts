// The table of areas: every screen and layer is given by one row, and every layer has its place in
// the back-walk order (a layer left out would sort before all the others and close first).
import { AREAS, BACK_ORDER, LAYERS, SCREENS } from "./areas";

const twice = (names: string[]) => names.filter((n, i) => names.indexOf(n) !== i);

it("gives each screen and layer once", () => {
  expect(twice(SCREENS.map((r) => r.screen))).toEqual([]);
  expect(twice(LAYERS.map((r) => r.name))).toEqual([]);
  expect(twice(AREAS.map((r) => r.area))).toEqual([]);
});

it("orders every layer for the back press, and only the layers there are", () => {
  expect([...BACK_ORDER].sort()).toEqual(LAYERS.map((r) => r.name).sort());
  expect(LAYERS.map((r) => r.name)).toEqual(BACK_ORDER);
});

it("keeps the destinations in the order of the tab bar", () => {
  expect(SCREENS.filter((r) => r.tab).map((r) => r.screen)).toEqual(["chats", "contacts", "moments", "me"]);
});
