import { useState } from "react";
import { ModalDialog } from "../../ui/ModalDialog";
import type { CatalogueScanSession } from "../../native/records";
import { driveDisplayName, driveNameFromPath } from "../../state/paths";
import { useBrowserActions } from "../browser/useCatalogueBrowser";
import {
  driveDetailsFormValues,
  dropsDriveTags,
  MAX_DRIVE_NOTES_LENGTH,
  MAX_DRIVE_TEXT_LENGTH,
  TAGS_CUT_LINE,
  type DriveDetailsFormValues,
} from "./driveDetails";
import { DRIVE_COLORS } from "./driveColors";
import { DriveDialogButtons } from "./DriveDialogButtons";
import { useDriveLibraryActions } from "./useDriveLibrary";

export function DriveDetailsForm({
  session,
  saving,
}: {
  session: CatalogueScanSession;
  saving: boolean;
}) {
  const library = useDriveLibraryActions();
  const browser = useBrowserActions();
  const [form, setForm] = useState<DriveDetailsFormValues>(() => driveDetailsFormValues(session));
  const field = (name: keyof DriveDetailsFormValues) => ({
    value: form[name],
    onChange: (event: { target: { value: string } }) =>
      setForm((current) => ({
        ...current,
        [name]: name === "tags" ? event.target.value.toLowerCase() : event.target.value,
      })),
  });
  const save = async () => {
    const saved = await library.saveDriveDetails(form);
    if (saved) browser.replaceSession(saved);
  };
  return (
    <ModalDialog
      label="Edit drive details"
      className="drive-details-form"
      onSubmit={() => void save()}
      onCancel={library.closeDriveDetails}
      busy={saving}
    >
      <h2 className="is-name" title={driveDisplayName(session)}>
        {driveDisplayName(session)}
      </h2>
      <label>
        Nickname
        <input
          placeholder={driveNameFromPath(session.rootPath)}
          maxLength={MAX_DRIVE_TEXT_LENGTH}
          {...field("nickname")}
        />
      </label>
      <label>
        Client
        <input
          placeholder="Client or project owner"
          maxLength={MAX_DRIVE_TEXT_LENGTH}
          {...field("clientName")}
        />
      </label>
      <label>
        Work type
        <input
          placeholder="Wedding, commercial, archive..."
          maxLength={MAX_DRIVE_TEXT_LENGTH}
          {...field("workType")}
        />
      </label>
      <label>
        Tags
        <input placeholder="client, video, archive" {...field("tags")} />
      </label>
      {dropsDriveTags(form.tags) && <p role="status">{TAGS_CUT_LINE}</p>}
      <label>
        Color
        <select {...field("color")}>
          <option value="">Default</option>
          {DRIVE_COLORS.map((color) => (
            <option key={color.key} value={color.key}>
              {color.label}
            </option>
          ))}
        </select>
      </label>
      <label>
        Notes
        <textarea
          rows={4}
          placeholder="Anything useful to remember about this drive"
          maxLength={MAX_DRIVE_NOTES_LENGTH}
          {...field("notes")}
        />
      </label>
      <DriveDialogButtons saving={saving} onCancel={library.closeDriveDetails} />
    </ModalDialog>
  );
}
