// The welcome tour's visibility and step. It counts as seen as soon as the main window has
// rendered it, drawn or not: a login-item start keeps the window hidden, and a user may quit
// before the last slide; either way it never comes back.
import { useEffect, useReducer } from "react";
import { markOnboardingTourSeen, readOnboardingTourSeen } from "../../state/settings";
import { TOUR_SLIDES } from "./tourSlides";

export const LAST_TOUR_STEP = TOUR_SLIDES.length - 1;

export interface TourState {
  isVisible: boolean;
  step: number;
}

export type TourAction = { type: "back" } | { type: "forward" } | { type: "close" };

export function initialTourState(enabled: boolean, hasBeenSeen: () => boolean): TourState {
  return { isVisible: enabled && !hasBeenSeen(), step: 0 };
}

export function tourReducer(state: TourState, action: TourAction): TourState {
  switch (action.type) {
    case "back":
      return { ...state, step: Math.max(state.step - 1, 0) };
    case "forward":
      return { ...state, step: Math.min(state.step + 1, LAST_TOUR_STEP) };
    case "close":
      return { isVisible: false, step: 0 };
  }
}

/** `enabled` is true in the main window only: Settings and the menu-bar panel never show it. */
export function useOnboardingTour(enabled: boolean) {
  const [state, dispatch] = useReducer(tourReducer, undefined, () =>
    initialTourState(enabled, readOnboardingTourSeen),
  );

  const isVisible = state.isVisible;
  useEffect(() => {
    if (isVisible) markOnboardingTourSeen();
  }, [isVisible]);

  const close = () => {
    markOnboardingTourSeen();
    dispatch({ type: "close" });
  };
  return {
    ...state,
    back: () => dispatch({ type: "back" }),
    forward: () => (state.step === LAST_TOUR_STEP ? close() : dispatch({ type: "forward" })),
    skip: close,
  };
}

export type OnboardingTourControls = ReturnType<typeof useOnboardingTour>;
