// Commands that only the automation build answers; only automation code paths call them, so the
// release bundle drops them.
import { invoke } from "./bridge";

/** The workspace addresses the test gave the application, by their variable names. */
export const readTestWorkspaceSettings = () => invoke<unknown>("__test_workspace_settings");
