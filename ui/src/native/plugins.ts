// The framework plug-in commands the interface calls; each needs its window's grant. Events
// are subscribed through the bridge object, which keeps the page's handlers and sends the
// listen and unlisten calls itself.
import { invoke, listen, openChannel, type Unlisten } from "./bridge";

export const UPDATER_CHECK = "plugin:updater|check";
export const UPDATER_DOWNLOAD_AND_INSTALL = "plugin:updater|download_and_install";
export const PROCESS_RESTART = "plugin:process|restart";

/** Subscribes for any target; answers the release operation (which also unlistens). */
export const listenToEvent = <T>(event: string, handler: (payload: T) => void): Promise<Unlisten> =>
  listen<T>(event, handler);

export interface CheckForUpdateArgs {
  /** Milliseconds the plug-in may take. */
  timeout: number;
}
/** A newer release; `rid` is the plug-in's handle for installing it. */
export interface AvailableUpdate {
  rid: number;
  version: string;
  currentVersion: string;
  date: string | null;
  body: string;
}
export const checkForUpdateArgs = ({ timeout }: CheckForUpdateArgs) => ({ timeout });
/** Null when there is no newer release. */
export const checkForUpdate = (args: CheckForUpdateArgs) =>
  invoke<AvailableUpdate | null>(UPDATER_CHECK, checkForUpdateArgs(args));

export type UpdateDownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface DownloadAndInstallUpdateArgs {
  rid: number;
  onEvent: (message: UpdateDownloadEvent) => void;
}
export const downloadAndInstallUpdateArgs = (rid: number, channelId: number) => ({
  rid,
  onEvent: channelId,
});
/** Resolves once the release is verified and installed; progress arrives through `onEvent`. */
export async function downloadAndInstallUpdate({
  rid,
  onEvent,
}: DownloadAndInstallUpdateArgs): Promise<null> {
  const channel = openChannel<UpdateDownloadEvent>(onEvent);
  try {
    return await invoke<null>(
      UPDATER_DOWNLOAD_AND_INSTALL,
      downloadAndInstallUpdateArgs(rid, channel.id),
    );
  } finally {
    channel.close();
  }
}

export const restartAppArgs = () => ({});
export const restartApp = () => invoke<null>(PROCESS_RESTART, restartAppArgs());
