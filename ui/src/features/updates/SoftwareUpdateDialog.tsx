// The "Software Update" dialog, in the main window's dialog layer: shown while there is a prompt.
import "./updates.css";
import { UpdatePromptDialog } from "./UpdatePromptDialog";
import { useUpdatePrompt, type SoftwareUpdateControls } from "./useSoftwareUpdate";

export function SoftwareUpdateDialog({ update }: { update: SoftwareUpdateControls }) {
  const prompt = useUpdatePrompt(update);
  return prompt ? <UpdatePromptDialog prompt={prompt} update={update} /> : null;
}
