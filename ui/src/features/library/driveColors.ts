// The colours a drive can be marked with, in the order the form offers them; "green" and no
// colour on a connected drive share the default accent.
export interface DriveColor {
  key: string;
  label: string;
  value: string;
}

export const DRIVE_COLORS: readonly DriveColor[] = [
  { key: "gray", label: "Gray", value: "#9ca3af" },
  { key: "blue", label: "Blue", value: "#60a5fa" },
  { key: "purple", label: "Purple", value: "#a78bfa" },
  { key: "pink", label: "Pink", value: "#f472b6" },
  { key: "yellow", label: "Yellow", value: "#f8c246" },
  { key: "orange", label: "Orange", value: "#fb923c" },
  { key: "red", label: "Red", value: "#fb7185" },
];

export const DEFAULT_DRIVE_ACCENT = "#41e4a6";

export function driveColorValue(key: string | null): string | null {
  return DRIVE_COLORS.find((color) => color.key === key)?.value ?? null;
}

/** The card's accent colour, or null for a disconnected drive without a colour. */
export function driveAccent(key: string | null, isConnected: boolean): string | null {
  if (key === "green") return DEFAULT_DRIVE_ACCENT;
  return driveColorValue(key) ?? (isConnected ? DEFAULT_DRIVE_ACCENT : null);
}

/** "green" first, the table's colours next, no or unknown colour last (null). */
export function driveColorRank(key: string | null): number | null {
  if (key === "green") return 0;
  const index = DRIVE_COLORS.findIndex((color) => color.key === key);
  return index < 0 ? null : index + 1;
}
