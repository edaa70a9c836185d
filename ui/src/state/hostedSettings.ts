// Addresses and key of the hosted services. The release bundle carries them from its build
// settings; the automation bundle takes the addresses of the test's stand-in before its first
// render. An address that fails the check is left empty, and nothing is fetched from it.
declare const __TOLVANE_WORKSPACE_URL__: string;
declare const __TOLVANE_WEB_HOST_URL__: string;
declare const __TOLVANE_SIGN_IN_KEY__: string;

export interface HostedSettings {
  /** The workspace service's deployment address. */
  workspaceUrl: string;
  /** The product web host that serves workspace thumbnails. */
  gatewayBaseUrl: string;
  /** The sign-in provider's publishable key (release only). */
  signInKey: string;
}

/** The address without trailing "/"; "" unless https (or, for tests, http to 127.0.0.1). */
export function acceptedAddress(text: unknown, allowLoopbackHttp: boolean): string {
  if (typeof text !== "string") return "";
  const trimmed = text.trim();
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return "";
  }
  const secure = url.protocol === "https:";
  const loopback = allowLoopbackHttp && url.protocol === "http:" && url.hostname === "127.0.0.1";
  if (!(secure || loopback) || url.username || url.password || url.search || url.hash) return "";
  return trimmed.replace(/\/+$/, "");
}

export const hostedSettings: HostedSettings = {
  workspaceUrl: acceptedAddress(__TOLVANE_WORKSPACE_URL__, false),
  gatewayBaseUrl: acceptedAddress(__TOLVANE_WEB_HOST_URL__, false),
  signInKey: __TOLVANE_SIGN_IN_KEY__.trim(),
};

/** The automation bundle's settings: the answer of `__test_workspace_settings`, no key. */
export function applyTestWorkspaceSettings(answer: unknown): void {
  const record = typeof answer === "object" && answer !== null ? answer : {};
  const value = (name: string) => (record as Record<string, unknown>)[name];
  hostedSettings.workspaceUrl = acceptedAddress(value("TOLVANE_WORKSPACE_URL"), true);
  hostedSettings.gatewayBaseUrl = acceptedAddress(value("TOLVANE_WEB_HOST_URL"), true);
  hostedSettings.signInKey = "";
}

export type SignInKind = "none" | "provider" | "local";

/** The title of every cloud control in a build that names no workspace service. */
export const NO_WORKSPACE_SERVICE_MESSAGE = "No workspace service is configured.";

/** The provider in a release with an address and a key; the local sign-in in automation. */
export function signInKindFor(settings: HostedSettings, isAutomation: boolean): SignInKind {
  if (settings.workspaceUrl === "") return "none";
  if (isAutomation) return "local";
  return settings.signInKey === "" ? "none" : "provider";
}
