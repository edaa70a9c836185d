// Describing a drive: the form, the tag rules and the save, locally first and then to the
// workspace when that is possible. The workspace call is handed in, so the rule of which
// sentence follows which answer stays testable without a service.
import { commandErrorText } from "../../native/bridge";
import type { UpdateCatalogueScanMetadataArgs } from "../../native/commands";
import type { CatalogueScanSession, DriveDetails } from "../../native/records";
import { afterDeletions } from "../../state/catalogueWrites";
import type { DriveDetailField } from "../../state/driveLibraryState";
import { isDriveFieldEmpty } from "../catalogue/driveFields";

export const MAX_DRIVE_TAGS = 12;
/** The catalogue refuses longer texts; the form stops typing at them. */
export const MAX_DRIVE_TEXT_LENGTH = 200;
export const MAX_DRIVE_NOTES_LENGTH = 10_000;
export const TAGS_CUT_LINE = "Only the first 12 tags are kept.";

export interface DriveDetailsFormValues {
  nickname: string;
  clientName: string;
  workType: string;
  /** As typed: comma-separated. */
  tags: string;
  /** A colour key; "" is "Default". */
  color: string;
  notes: string;
}

export type { DriveDetailField };

function distinctDriveTags(text: string | readonly string[]): string[] {
  const items = typeof text === "string" ? text.split(",") : text;
  const tags: string[] = [];
  for (const item of items) {
    const tag = item.trim().toLowerCase();
    if (tag && !tags.includes(tag)) tags.push(tag);
  }
  return tags;
}

export function normalizeDriveTags(text: string | readonly string[]): string[] {
  return distinctDriveTags(text).slice(0, MAX_DRIVE_TAGS);
}

/** Whether saving `text` would drop tags past the first twelve. */
export function dropsDriveTags(text: string | readonly string[]): boolean {
  return distinctDriveTags(text).length > MAX_DRIVE_TAGS;
}

/** The tag dialog's chips and still-typed inputs as one tag list. */
export function joinTagChips(chips: readonly string[], inputs: readonly string[]): string[] {
  return normalizeDriveTags([...chips, ...inputs]);
}

export function driveDetailsFormValues(session: CatalogueScanSession): DriveDetailsFormValues {
  return {
    nickname: session.nickname ?? "",
    clientName: session.clientName ?? "",
    workType: session.workType ?? "",
    tags: session.tags.map((tag) => tag.toLowerCase()).join(", "),
    color: session.color ?? "",
    notes: session.notes ?? "",
  };
}

export const DETAILS_UPDATED_LINES = {
  cloud: "Drive details updated locally and in Cloud.",
  signInAgain: "Drive details updated locally. Sign in again to update Cloud.",
  currentSync:
    "Drive details updated locally. Cloud sync is still creating this drive, so these details will be included in the current sync.",
  firstSync:
    "Drive details updated locally. They will be included when this drive first syncs to Cloud.",
  whenSignedIn:
    "Drive details updated locally. Cloud will update when you are signed in and online.",
} as const;
export const DETAILS_FAILED_LINE = "Could not update drive details.";

/** What became of the workspace update after the local one succeeded. */
export type CloudDetailsOutcome =
  | { kind: "notAttempted"; syncStatus: string }
  | { kind: "noToken" }
  | { kind: "answered"; status: string | null; syncRunning: boolean }
  | { kind: "failed"; syncRunning: boolean };

export function driveDetailsSavedLine(outcome: CloudDetailsOutcome): string {
  switch (outcome.kind) {
    case "notAttempted":
      return outcome.syncStatus === "synced"
        ? DETAILS_UPDATED_LINES.whenSignedIn
        : DETAILS_UPDATED_LINES.firstSync;
    case "noToken":
      return DETAILS_UPDATED_LINES.signInAgain;
    case "answered":
      if (outcome.status === "updated") return DETAILS_UPDATED_LINES.cloud;
      return outcome.syncRunning
        ? DETAILS_UPDATED_LINES.currentSync
        : DETAILS_UPDATED_LINES.firstSync;
    case "failed":
      return outcome.syncRunning
        ? DETAILS_UPDATED_LINES.currentSync
        : DETAILS_UPDATED_LINES.firstSync;
  }
}

export interface CloudDriveMetadata extends DriveDetails {
  driveIdentifier: string;
}

export interface DriveDetailsSteps {
  updateMetadata: (args: UpdateCatalogueScanMetadataArgs) => Promise<CatalogueScanSession>;
  isSignedIn: boolean;
  isOnline: boolean;
  getToken: () => Promise<string | null>;
  /**
   * scanner:updateDriveMetadataByIdentifier with this device's id; answers the service's status.
   * Null until the workspace client is wired in: a signed-in save then counts as failed.
   */
  updateCloudDriveMetadata:
    ((token: string, details: CloudDriveMetadata) => Promise<{ status?: string | null }>) | null;
  isSyncRunning: (scanId: string) => boolean;
}

const typed = (text: string) => (text === "" ? null : text);

/** Saves locally, then tries the workspace. Answers the new session and the line to show. */
export async function saveDriveDetails(
  session: CatalogueScanSession,
  form: DriveDetailsFormValues,
  steps: DriveDetailsSteps,
): Promise<{ session: CatalogueScanSession; message: string } | { error: string }> {
  const fields: DriveDetails = {
    nickname: typed(form.nickname),
    notes: typed(form.notes),
    clientName: typed(form.clientName),
    workType: typed(form.workType),
    color: form.color === "" ? null : form.color,
    tags: normalizeDriveTags(form.tags),
  };
  let saved: CatalogueScanSession;
  try {
    await afterDeletions();
    saved = await steps.updateMetadata({ scanId: session.id, ...fields, localEdit: true });
  } catch (error) {
    return { error: commandErrorText(error, DETAILS_FAILED_LINE) };
  }
  let outcome: CloudDetailsOutcome;
  if (!steps.isSignedIn || !steps.isOnline) {
    outcome = { kind: "notAttempted", syncStatus: saved.syncStatus };
  } else {
    const token = await steps.getToken().catch(() => null);
    const syncRunning = steps.isSyncRunning(session.id);
    if (!token) outcome = { kind: "noToken" };
    else {
      try {
        if (!steps.updateCloudDriveMetadata) throw new Error("No workspace client.");
        const answer = await steps.updateCloudDriveMetadata(token, {
          driveIdentifier: saved.rootPath,
          ...fields,
        });
        outcome = { kind: "answered", status: answer.status ?? null, syncRunning };
      } catch (error) {
        console.warn("Could not update cloud drive metadata immediately", error);
        outcome = { kind: "failed", syncRunning };
      }
    }
  }
  return { session: saved, message: driveDetailsSavedLine(outcome) };
}

const FIELD_TEXTS: Record<
  DriveDetailField,
  { eyebrow: string; label: string; placeholder: string | null; add: string; edit: string }
> = {
  nickname: {
    eyebrow: "Drive details",
    label: "Name",
    placeholder: null,
    add: "Edit Name",
    edit: "Edit Name",
  },
  tags: {
    eyebrow: "Drive tags",
    label: "Tags",
    placeholder: "client, video, archive",
    add: "Add Tag",
    edit: "Edit Tags",
  },
  clientName: {
    eyebrow: "Drive details",
    label: "Client",
    placeholder: "Client or project owner",
    add: "Add Client",
    edit: "Edit Client",
  },
  workType: {
    eyebrow: "Drive details",
    label: "Work type",
    placeholder: "Wedding, commercial, archive...",
    add: "Add Work Type",
    edit: "Edit Work Type",
  },
  notes: {
    eyebrow: "Drive details",
    label: "Notes",
    placeholder: "Anything useful to remember about this drive",
    add: "Add Notes",
    edit: "Edit Notes",
  },
};

/** The single-field dialog's eyebrow, label, placeholder (the drive name for the nickname) and title. */
export function driveFieldTexts(
  field: DriveDetailField,
  session: CatalogueScanSession,
  driveName: string,
) {
  const texts = FIELD_TEXTS[field];
  return {
    eyebrow: texts.eyebrow,
    label: texts.label,
    placeholder: texts.placeholder ?? driveName,
    title: isDriveFieldEmpty(field, session) ? texts.add : texts.edit,
  };
}
