// Which window this page is: the native side opens each with its own `mode` in the address.
export type WindowMode = "main" | "menubar" | "preferences";

// Any other value of `mode`, or none, is the main view.
export function windowModeFromSearch(search: string): WindowMode {
  const mode = new URLSearchParams(search).get("mode");
  return mode === "menubar" || mode === "preferences" ? mode : "main";
}
