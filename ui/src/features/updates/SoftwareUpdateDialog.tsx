// The "Software Update" dialog, in the main window's dialog layer.
import { BrandMark } from "../../ui/BrandMark";
import { updateProgress } from "./updateProgress";
import {
  releaseNotesText,
  updateButtons,
  updateHeading,
  updateText,
  type UpdateButton,
} from "./updatePrompt";
import { useUpdatePrompt, type SoftwareUpdateControls } from "./useSoftwareUpdate";

export function SoftwareUpdateDialog({ update }: { update: SoftwareUpdateControls }) {
  const prompt = useUpdatePrompt(update);
  if (!prompt) return null;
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
      <section
        className="software-update"
        role="dialog"
        aria-modal="true"
        aria-label="Software Update"
      >
        <header className="software-update-titlebar">
          <span className="software-update-dots" aria-hidden="true">
            <span />
            <span />
            <span />
          </span>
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
          {updateButtons(prompt).map((button) => (
            <button
              key={button.caption}
              type="button"
              className={button.primary ? "is-primary" : undefined}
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
