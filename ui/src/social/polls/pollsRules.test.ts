import type { Poll } from "./pollsApi";
import { readPoll } from "./pollsApi";
import { nextChoice, pollOptions, tallies } from "./pollsRules";

const poll = (over: Partial<Poll>): Poll => ({
  id: 1,
  question: "Lunch?",
  options: ["a", "b", "c"],
  multiple: false,
  counts: {},
  my_votes: [],
  total_voters: 0,
  closed: false,
  creatorId: "1",
  ...over,
});

describe("poll tallies", () => {
  it.each([
    [{}, [0, 0, 0]],
    [{ "0": 1, "1": 1, "2": 1 }, [33, 33, 33]],
    [{ "0": 1, "1": 2 }, [33, 67, 0]],
    [{ "2": 1, "0": 7 }, [88, 0, 13]],
    [{ "0": 1, "1": 7 }, [13, 88, 0]],
  ])("counts %j give %j percent", (counts, percents) => {
    expect(tallies(poll({ counts })).map((o) => o.percent)).toEqual(percents);
  });

  it("marks the user's choices and reads counts keyed by decimal index", () => {
    const t = tallies(poll({ counts: { "1": 2 }, my_votes: [1] }));
    expect(t.map((o) => [o.count, o.chosen])).toEqual([
      [0, false],
      [2, true],
      [0, false],
    ]);
  });

  it("reads a poll with missing and odd fields as empty ones", () => {
    const p = readPoll({ id: 4, options: ["x", 2], counts: { "0": "3", "1": 2 }, my_votes: [1, "0"], creator: { id: 9 } });
    expect(p).toMatchObject({ question: "", options: ["x", "2"], counts: { "0": 0, "1": 2 }, my_votes: [1], creatorId: "9", closed: false });
  });
});

describe("choice sent by a tap", () => {
  it.each([
    [true, [0, 2], 0, [2]],
    [true, [2], 2, null],
    [true, [0], 1, [0, 1]],
    [false, [1], 1, [1]],
    [false, [1], 2, [2]],
  ])("multiple %s, chosen %j, tap %i sends %j", (multiple, my_votes, i, sent) => {
    expect(nextChoice({ multiple, my_votes }, i)).toEqual(sent);
  });
});

describe("options text", () => {
  it("sends the trimmed non-empty lines in order", () => {
    expect(pollOptions("  Pizza \n\n   \nSushi\r\n  Noodles")).toEqual(["Pizza", "Sushi", "Noodles"]);
  });
});
