import { describe, expect, test } from "vitest";
import { runWithConcurrency } from "./runWithConcurrency";

const later = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

describe("runWithConcurrency", () => {
  test.each([1, 2, 4, 10])(
    "limit %i: results in list order, never more in flight",
    async (limit) => {
      let inFlight = 0;
      let most = 0;
      const started: number[] = [];
      const list = [30, 5, 20, 1, 15, 8, 2];
      const results = await runWithConcurrency(list, limit, async (ms, index) => {
        started.push(index);
        most = Math.max(most, (inFlight += 1));
        await later(ms);
        inFlight -= 1;
        return `${index}:${ms}`;
      });
      expect(results).toStrictEqual(list.map((ms, index) => `${index}:${ms}`));
      expect(most).toBe(Math.min(limit, list.length));
      // Each worker takes the next element.
      expect(started).toStrictEqual([...started].sort((a, b) => a - b));
    },
  );

  test("the first failure rejects and no further task starts", async () => {
    const started: number[] = [];
    const run = runWithConcurrency([0, 1, 2, 3, 4, 5], 2, async (item) => {
      started.push(item);
      await later(item === 1 ? 1 : 20);
      if (item === 1) throw new Error("read 1 failed");
      if (item === 0) throw new Error("read 0 failed later");
      return item;
    });
    await expect(run).rejects.toThrow("read 1 failed");
    await later(40);
    expect(started).toStrictEqual([0, 1]);
  });

  test("an empty list runs nothing", async () => {
    await expect(runWithConcurrency([], 4, async () => 1)).resolves.toStrictEqual([]);
  });
});
