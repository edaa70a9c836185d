// The framework plug-in commands the interface calls; each needs its window's grant. Events
// are subscribed through the bridge object, which keeps the page's handlers: it sends the
// listen and unlisten arguments built as below.
import { invoke, listen, type Unlisten } from "./bridge";

export const EVENT_LISTEN = "plugin:event|listen";
export const EVENT_UNLISTEN = "plugin:event|unlisten";
export const UPDATER_CHECK = "plugin:updater|check";
export const UPDATER_DOWNLOAD_AND_INSTALL = "plugin:updater|download_and_install";
export const PROCESS_RESTART = "plugin:process|restart";

/** `handler` is the page's number for the callback; the reply is the subscription number. */
export const eventListenArgs = (event: string, handler: number) => ({
  event,
  target: { kind: "Any" },
  handler,
});
export const eventUnlistenArgs = (event: string, eventId: number) => ({ event, eventId });

/** Subscribes for any target; answers the release operation (which also unlistens). */
export const listenToEvent = <T>(event: string, handler: (payload: T) => void): Promise<Unlisten> =>
  listen<T>(event, handler);

export interface CheckForUpdateArgs {
  /** Milliseconds the plug-in may take. */
  timeout: number;
}
export const checkForUpdateArgs = ({ timeout }: CheckForUpdateArgs) => ({ timeout });
export const checkForUpdate = <T = unknown>(args: CheckForUpdateArgs) =>
  invoke<T>(UPDATER_CHECK, checkForUpdateArgs(args));

export const downloadAndInstallUpdateArgs = () => ({});
export const downloadAndInstallUpdate = () =>
  invoke<null>(UPDATER_DOWNLOAD_AND_INSTALL, downloadAndInstallUpdateArgs());

export const restartAppArgs = () => ({});
export const restartApp = () => invoke<null>(PROCESS_RESTART, restartAppArgs());
