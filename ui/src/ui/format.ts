// The one place that turns bytes, durations, counts and dates into text for every view.

const BYTE_UNITS = ["B", "KB", "MB", "GB", "TB"] as const;

function formatBytesWith(bytes: number, decimals: number): string {
  if (!Number.isFinite(bytes) || bytes === 0) return "0 B";
  let unit = 0;
  while (unit < BYTE_UNITS.length - 1 && Math.abs(bytes) >= 1000 ** (unit + 1)) unit++;
  if (unit === 0) return `${Math.round(bytes)} B`;
  return `${(bytes / 1000 ** unit).toFixed(decimals)} ${BYTE_UNITS[unit]}`;
}

// Decimal units, two decimals: 1500 → "1.50 KB"; TB is the largest unit.
export function formatBytes(bytes: number): string {
  return formatBytesWith(bytes, 2);
}

// The browser and search views use one decimal: 1500 → "1.5 KB".
export function formatBytesShort(bytes: number): string {
  return formatBytesWith(bytes, 1);
}

// Whole seconds, never below 0: 5 → "5s", 75 → "1m 15s".
export function formatDuration(seconds: number): string {
  const whole = Number.isFinite(seconds) ? Math.max(0, Math.floor(seconds)) : 0;
  if (whole < 60) return `${whole}s`;
  const minutes = Math.floor(whole / 60);
  const rest = whole % 60;
  return `${minutes}m ${String(rest).padStart(2, "0")}s`;
}

export function formatCount(count: number): string {
  return count.toLocaleString();
}

// JavaScriptCore builds a new formatter on every toLocaleString / toLocaleDateString call (about
// 0.6 ms, so 100 ms for a drawn page of browser rows): one formatter per form, made once, with
// the options those calls use.
const DATE_OPTIONS = { year: "numeric", month: "numeric", day: "numeric" } as const;
const DATE_FORMAT = new Intl.DateTimeFormat(undefined, DATE_OPTIONS);
const DATE_TIME_FORMAT = new Intl.DateTimeFormat(undefined, {
  ...DATE_OPTIONS,
  hour: "numeric",
  minute: "numeric",
  second: "numeric",
});

function formatTime(text: string, format: Intl.DateTimeFormat): string {
  const time = Date.parse(text);
  return Number.isNaN(time) ? text : format.format(time);
}

// The locale's form of a stored RFC 3339 time; a text that does not parse is shown as it is.
export function formatDateTime(text: string): string {
  return formatTime(text, DATE_TIME_FORMAT);
}

export function formatDate(text: string): string {
  return formatTime(text, DATE_FORMAT);
}
