// The "Software Update" dialog while the prompt shows. The window manager frames the window; the
// dialog draws no window controls of its own.
import { BrandMark } from "../../ui/BrandMark";
import { DEFAULT_BUTTON, useModalDialog } from "../../ui/useModalDialog";
import { updateProgress } from "./updateProgress";
import {
  releaseNotesText,
  updateButtons,
  updateHeading,
  updateText,
  type UpdateButton,
  type UpdatePrompt,
} from "./updatePrompt";
import type { SoftwareUpdateControls } from "./useSoftwareUpdate";

export function UpdatePromptDialog({
  prompt,
  update,
}: {
  prompt: UpdatePrompt;
  update: SoftwareUpdateControls;
}) {
  const buttons = updateButtons(prompt);
  // Checking and installing offer only a disabled "Please wait...": Escape waits too.
  const dialog = useModalDialog({
    label: "Software Update",
    onCancel: update.close,
    busy: buttons.every((b) => b.disabled),
  });
  const notes = releaseNotesText(prompt);
  const progress =
    prompt.status === "installing"
      ? updateProgress(prompt.downloadedBytes, prompt.contentLength)
      : null;
  const run = (action: UpdateButton["action"]) => {
    if (action === "close") update.close();
    else if (action === "skip") update.skipUpdateVersion();
    else if (action === "install") void update.installUpdate();
    else if (action === "retry") void update.checkForUpdates(true);
  };
  return (
    <div className="software-update-layer">
      <section {...dialog} className="software-update">
        <header className="software-update-titlebar">
          <h2>Software Update</h2>
        </header>
        <div className="software-update-body">
          <BrandMark className="software-update-mark" />
          <div className="software-update-copy">
            <h3>{updateHeading(prompt)}</h3>
            <p>{updateText(prompt)}</p>
            {progress && (
              <div className="software-update-progress">
                <p className="software-update-progress-line">{progress.line}</p>
                <div className="software-update-bar">
                  <div style={{ width: `${progress.barPercent}%` }} />
                </div>
              </div>
            )}
            {notes !== null && (
              <div className="software-update-notes">
                <h4>Release Notes:</h4>
                <p>{notes}</p>
              </div>
            )}
          </div>
        </div>
        <footer className="software-update-buttons">
          {buttons.map((button) => (
            <button
              key={button.caption}
              type="button"
              className={button.primary ? "is-primary" : undefined}
              {...(button.primary ? DEFAULT_BUTTON : {})}
              disabled={button.disabled}
              onClick={() => run(button.action)}
            >
              {button.caption}
            </button>
          ))}
        </footer>
      </section>
    </div>
  );
}
