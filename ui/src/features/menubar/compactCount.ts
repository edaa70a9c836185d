// Counts for the small figures: "999", "1.5K", "12K". Written with toFixed, never the locale's
// number form, so the panel reads the same on every system.
export function compactCount(value: number): string {
  if (value < 1000) return String(value);
  const thousands = value / 1000;
  const text = thousands.toFixed(value < 10_000 ? 1 : 0);
  // 9,999 rounds to "10.0": the trailing zeros go, and the point with them.
  return `${text.includes(".") ? text.replace(/\.?0+$/, "") : text}K`;
}
