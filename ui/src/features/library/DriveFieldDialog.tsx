import { useState } from "react";
import { ModalDialog } from "../../ui/ModalDialog";
import type { CatalogueScanSession } from "../../native/records";
import { driveNameFromPath } from "../../state/paths";
import { useBrowserActions } from "../browser/useCatalogueBrowser";
import {
  driveDetailsFormValues,
  driveFieldTexts,
  dropsDriveTags,
  joinTagChips,
  MAX_DRIVE_NOTES_LENGTH,
  MAX_DRIVE_TEXT_LENGTH,
  TAGS_CUT_LINE,
  type DriveDetailField,
} from "./driveDetails";
import { DriveDialogButtons } from "./DriveDialogButtons";
import { useDriveLibraryActions } from "./useDriveLibrary";

/** One field of the drive's details; the other fields are saved as they were. */
export function DriveFieldDialog({
  session,
  field,
  saving,
}: {
  session: CatalogueScanSession;
  field: DriveDetailField;
  saving: boolean;
}) {
  const library = useDriveLibraryActions();
  const browser = useBrowserActions();
  const initial = driveDetailsFormValues(session);
  const [value, setValue] = useState(initial[field]);
  const [chips, setChips] = useState<string[]>(() => joinTagChips(session.tags, []));
  const [inputs, setInputs] = useState<string[]>([""]);
  // Tags moved into the chips past the first twelve are gone: the sentence stays once said.
  const [droppedTags, setDroppedTags] = useState(false);
  const texts = driveFieldTexts(field, session, driveNameFromPath(session.rootPath));
  const moveInputsToChips = () => {
    if (dropsDriveTags([...chips, ...inputs])) setDroppedTags(true);
    setChips(joinTagChips(chips, inputs));
    setInputs([""]);
  };
  const save = async () => {
    const form =
      field === "tags"
        ? { ...initial, tags: joinTagChips(chips, inputs).join(",") }
        : { ...initial, [field]: value };
    const saved = await library.saveDriveDetails(form);
    if (saved) browser.replaceSession(saved);
  };
  return (
    <ModalDialog
      label={texts.title}
      className="drive-details-form"
      onSubmit={() => void save()}
      onCancel={library.closeDriveDetails}
      busy={saving}
    >
      <p className="drive-details-eyebrow">{texts.eyebrow}</p>
      <h2>{texts.title}</h2>
      {field === "tags" ? (
        <>
          <ul className="drive-tag-chips">
            {chips.map((tag) => (
              <li key={tag}>
                {tag}
                <button
                  type="button"
                  aria-label={`Remove ${tag}`}
                  onClick={() => setChips(chips.filter((chip) => chip !== tag))}
                >
                  ×
                </button>
              </li>
            ))}
          </ul>
          {inputs.map((input, index) => (
            <div key={index} className="drive-tag-input">
              <input
                aria-label={index === 0 ? "New tag" : `New tag ${index + 1}`}
                placeholder={texts.placeholder}
                value={input}
                onChange={(event) =>
                  setInputs(inputs.map((v, i) => (i === index ? event.target.value : v)))
                }
                onKeyDown={(event) => {
                  if (event.key !== "Enter") return;
                  event.preventDefault();
                  moveInputsToChips();
                }}
              />
              {index > 0 && (
                <button
                  type="button"
                  onClick={() => setInputs(inputs.filter((_, i) => i !== index))}
                >
                  Remove
                </button>
              )}
            </div>
          ))}
          <button type="button" onClick={moveInputsToChips}>
            Add tag
          </button>
          {(droppedTags || dropsDriveTags([...chips, ...inputs])) && (
            <p role="status">{TAGS_CUT_LINE}</p>
          )}
        </>
      ) : field === "notes" ? (
        <label>
          {texts.label}
          <textarea
            rows={4}
            placeholder={texts.placeholder}
            maxLength={MAX_DRIVE_NOTES_LENGTH}
            value={value}
            onChange={(event) => setValue(event.target.value)}
          />
        </label>
      ) : (
        <label>
          {texts.label}
          <input
            placeholder={texts.placeholder}
            maxLength={MAX_DRIVE_TEXT_LENGTH}
            value={value}
            onChange={(event) => setValue(event.target.value)}
          />
        </label>
      )}
      <DriveDialogButtons saving={saving} onCancel={library.closeDriveDetails} />
    </ModalDialog>
  );
}
