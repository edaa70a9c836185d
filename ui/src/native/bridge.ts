// Typed access to the native side. The bridge object is injected by the application into
// pages served from its own scheme; a rejection from it is always a plain string.

export type Unlisten = () => void;

/**
 * JSON text, whole or as pieces that the bridge joins: a drive-sized text put together with `+`
 * is joined by the engine at its first read, which holds the page's thread for about a second.
 */
export type JsonText = string | readonly string[];

/** A channel a plug-in command sends messages through while it runs. */
export interface NativeChannel {
  id: number;
  close(): void;
}

export interface TolvaneBridge {
  invoke<T>(command: string, args?: Record<string, unknown>): Promise<T>;
  /** The arguments as JSON text, the reply's value as JSON text; rejections as invoke's. */
  invokeText(command: string, argsText: JsonText): Promise<string>;
  listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten>;
  channel<T>(handler: (message: T) => void): NativeChannel;
}

declare global {
  interface Window {
    __TOLVANE__?: TolvaneBridge;
  }
}

export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  // Read at call time: a missing bridge rejects with the engine's own TypeError.
  return (async () => window.__TOLVANE__!.invoke<T>(command, args))();
}

export function invokeText(command: string, argsText: JsonText): Promise<string> {
  return (async () => window.__TOLVANE__!.invokeText(command, argsText))();
}

export function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  return (async () => window.__TOLVANE__!.listen<T>(event, handler))();
}

/** Throws the engine's own TypeError when the bridge is missing. */
export function openChannel<T>(handler: (message: T) => void): NativeChannel {
  return window.__TOLVANE__!.channel<T>(handler);
}

export function commandErrorText(error: unknown, fallback: string): string {
  if (error instanceof Error) return error.message || fallback;
  if (typeof error === "string") return error || fallback;
  return fallback;
}

// Chromium says "reading 'invoke'"; JavaScriptCore says "(evaluating '….invoke')".
export function isNativeBridgeMissing(error: unknown): boolean {
  if (!(error instanceof TypeError)) return false;
  return (
    error.message.includes("reading 'invoke'") || /evaluating '[^']*\.invoke'\)/.test(error.message)
  );
}

/** The end of a catalogue failure that a full disk caused. */
export const CATALOGUE_DISK_FULL = "the disk that holds the catalogue is full.";

// Where only the interface's own failures may speak: a native rejection shows the fallback, and
// a full disk under the catalogue is named after it ("Could not load previous scans: the disk …").
export function interfaceErrorText(error: unknown, fallback: string): string {
  if (error instanceof Error) return error.message || fallback;
  if (typeof error === "string" && error.endsWith(CATALOGUE_DISK_FULL)) {
    return `${fallback.replace(/\.$/, "")}: ${CATALOGUE_DISK_FULL}`;
  }
  return fallback;
}
