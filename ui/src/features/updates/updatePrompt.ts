// What the "Software Update" dialog shows, as a pure reducer of the plug-in's answers and
// download messages. Checks are numbered: only the latest one may fill the dialog, so the
// later of two menu deliveries wins.
import type { AvailableUpdate, UpdateDownloadEvent } from "../../native/plugins";
import { commandErrorText } from "../../native/bridge";

export const CHECK_FAILED_FALLBACK = "Could not check for Tolvane updates.";
export const INSTALL_FAILED_FALLBACK = "Could not install the Tolvane update.";
export const UPDATE_CHECK_TIMEOUT_MS = 15000;

interface ReleaseFields {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string;
}

export type UpdatePrompt =
  | { status: "checking"; isManual: boolean }
  | { status: "upToDate"; isManual: boolean }
  | ({ status: "available"; isManual: boolean } & ReleaseFields)
  | ({
      status: "installing" | "installed";
      isManual: true;
      downloadedBytes: number;
      contentLength?: number;
    } & ReleaseFields)
  | { status: "error"; isManual: boolean; message: string };

export interface UpdateState {
  prompt: UpdatePrompt | null;
  pending: AvailableUpdate | null;
  latestCheck: number;
}

export const INITIAL_UPDATE_STATE: UpdateState = { prompt: null, pending: null, latestCheck: 0 };

export type UpdateAction =
  | { type: "checkStarted"; check: number; isManual: boolean }
  | {
      type: "checkAnswered";
      check: number;
      isManual: boolean;
      update: AvailableUpdate | null;
      skippedVersion: string | null;
    }
  | { type: "checkFailed"; check: number; isManual: boolean; error: unknown }
  | { type: "installStarted" }
  | { type: "installMessage"; message: UpdateDownloadEvent }
  | { type: "installed" }
  | { type: "installFailed"; error: unknown }
  | { type: "closed" };

const releaseFields = (update: AvailableUpdate): ReleaseFields => ({
  version: update.version,
  currentVersion: update.currentVersion,
  date: update.date,
  body: update.body,
});

/** Whether a download or installation runs: nothing but its own messages may change it. */
export function isInstalling(prompt: UpdatePrompt | null): boolean {
  return prompt?.status === "installing" || prompt?.status === "installed";
}

export function updateReducer(state: UpdateState, action: UpdateAction): UpdateState {
  // A check during an installation would offer the release again or end it in an error.
  if (
    isInstalling(state.prompt) &&
    (action.type === "checkStarted" ||
      action.type === "checkAnswered" ||
      action.type === "checkFailed")
  ) {
    return state;
  }
  switch (action.type) {
    case "checkStarted":
      // The automatic check may start while a menu check still runs: the user's check answers.
      if (!action.isManual && state.prompt?.status === "checking") return state;
      return {
        ...state,
        latestCheck: action.check,
        prompt: action.isManual ? { status: "checking", isManual: true } : state.prompt,
      };
    case "checkAnswered": {
      if (action.check !== state.latestCheck) return state;
      const { update, isManual } = action;
      if (!update) {
        return {
          ...state,
          pending: null,
          prompt: isManual ? { status: "upToDate", isManual } : state.prompt,
        };
      }
      // An automatic check keeps a skipped release without offering it.
      if (!isManual && update.version === action.skippedVersion) {
        return { ...state, pending: update };
      }
      return {
        ...state,
        pending: update,
        prompt: { status: "available", isManual, ...releaseFields(update) },
      };
    }
    case "checkFailed":
      if (action.check !== state.latestCheck) return state;
      return {
        ...state,
        pending: null,
        prompt: action.isManual
          ? {
              status: "error",
              isManual: true,
              message: commandErrorText(action.error, CHECK_FAILED_FALLBACK),
            }
          : state.prompt,
      };
    case "installStarted":
      if (!state.pending) return state;
      return {
        ...state,
        prompt: {
          status: "installing",
          isManual: true,
          ...releaseFields(state.pending),
          downloadedBytes: 0,
        },
      };
    case "installMessage": {
      const prompt = state.prompt;
      if (!prompt || (prompt.status !== "installing" && prompt.status !== "installed")) {
        return state;
      }
      const { message } = action;
      let { downloadedBytes, contentLength } = prompt;
      if (message.event === "Started") {
        downloadedBytes = 0;
        contentLength = message.data.contentLength ?? undefined;
      } else if (message.event === "Progress") {
        downloadedBytes += message.data.chunkLength;
      }
      return {
        ...state,
        prompt: {
          ...prompt,
          status: message.event === "Finished" ? "installed" : "installing",
          downloadedBytes,
          contentLength,
        },
      };
    }
    case "installed": {
      const prompt = state.prompt;
      if (!prompt || (prompt.status !== "installing" && prompt.status !== "installed")) {
        return state;
      }
      return { ...state, prompt: { ...prompt, status: "installed" } };
    }
    case "installFailed":
      return {
        ...state,
        prompt: {
          status: "error",
          isManual: true,
          message: commandErrorText(action.error, INSTALL_FAILED_FALLBACK),
        },
      };
    case "closed":
      return { ...state, prompt: null };
  }
}

/** The release notes to show, or none. */
export function releaseNotesText(prompt: UpdatePrompt): string | null {
  if (!("body" in prompt)) return null;
  const notes = prompt.body.trim();
  if (notes) return notes;
  return prompt.status === "available" ? "No release notes were provided for this update." : null;
}

export type UpdateButton = {
  caption: string;
  action: "close" | "skip" | "install" | "retry" | null;
  primary?: boolean;
  disabled?: boolean;
};

export function updateButtons(prompt: UpdatePrompt): UpdateButton[] {
  switch (prompt.status) {
    case "checking":
    case "installing":
      return [{ caption: "Please wait...", action: null, disabled: true }];
    case "available":
      return [
        { caption: "Remind Me Later", action: "close" },
        { caption: "Skip This Version", action: "skip" },
        { caption: "Install Update", action: "install", primary: true },
      ];
    case "error":
      return [
        { caption: "Close", action: "close" },
        { caption: "Try Again", action: "retry", primary: true },
      ];
    case "upToDate":
    case "installed":
      return [{ caption: "OK", action: "close", primary: true }];
  }
}

export function updateHeading(prompt: UpdatePrompt): string {
  switch (prompt.status) {
    case "checking":
      return "Checking for Tolvane updates...";
    case "upToDate":
      return "Tolvane is up to date.";
    case "error":
      return "Could not check for updates.";
    case "installed":
      return "Update installed.";
    default:
      return "A new version of Tolvane is available.";
  }
}

export function updateText(prompt: UpdatePrompt): string {
  switch (prompt.status) {
    case "checking":
      return "Tolvane is looking for the latest scanner release.";
    case "upToDate":
      return "You are already running the latest available version.";
    case "error":
      return prompt.message;
    default:
      return `Tolvane ${prompt.version} is available. You have ${prompt.currentVersion}.`;
  }
}
