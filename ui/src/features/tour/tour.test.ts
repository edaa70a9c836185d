import { afterEach, describe, expect, test, vi } from "vitest";
import { LAST_TOUR_STEP, initialTourState, tourReducer, type TourState } from "./useOnboardingTour";
import { TOUR_SLIDES } from "./tourSlides";

// A storage that reads "never seen" and refuses writes, or refuses both.
function stubStorage(reads: "work" | "throw") {
  const refuse = () => {
    throw new Error("storage refused");
  };
  vi.stubGlobal("window", {
    localStorage: { getItem: reads === "work" ? () => null : refuse, setItem: refuse },
  });
}

// A fresh page: the settings module and its page flag start over.
async function freshPage() {
  vi.resetModules();
  return import("../../state/settings");
}

afterEach(() => vi.unstubAllGlobals());

describe("tour", () => {
  test("six slides of four features; only the last has the checklist", () => {
    expect(TOUR_SLIDES.map((s) => [s.features.length, s.checklist?.length ?? 0])).toEqual([
      [4, 0],
      [4, 0],
      [4, 0],
      [4, 0],
      [4, 0],
      [4, 3],
    ]);
  });

  test("steps stay within the slides", () => {
    const at = (step: number): TourState => ({ isVisible: true, step });
    expect(tourReducer(at(0), { type: "back" }).step).toBe(0);
    expect(tourReducer(at(2), { type: "back" }).step).toBe(1);
    expect(tourReducer(at(4), { type: "forward" }).step).toBe(LAST_TOUR_STEP);
    expect(tourReducer(at(LAST_TOUR_STEP), { type: "forward" }).step).toBe(LAST_TOUR_STEP);
    expect(tourReducer(at(3), { type: "close" })).toEqual({ isVisible: false, step: 0 });
  });

  test("a storage that cannot be read does not show it; no window but main shows it", async () => {
    stubStorage("throw");
    const { readOnboardingTourSeen } = await freshPage();
    expect(initialTourState(true, readOnboardingTourSeen).isVisible).toBe(false);
    stubStorage("work");
    expect(initialTourState(false, readOnboardingTourSeen).isVisible).toBe(false);
  });

  test("a refused write hides it for the page's life; a fresh page shows it again", async () => {
    stubStorage("work");
    const page = await freshPage();
    expect(initialTourState(true, page.readOnboardingTourSeen)).toEqual({
      isVisible: true,
      step: 0,
    });
    page.markOnboardingTourSeen();
    expect(initialTourState(true, page.readOnboardingTourSeen).isVisible).toBe(false);
    const next = await freshPage();
    expect(initialTourState(true, next.readOnboardingTourSeen).isVisible).toBe(true);
  });
});
