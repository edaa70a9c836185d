// Times of a pull: the service sends milliseconds, the catalogue writes RFC 3339 texts ending
// "+00:00" with 0, 3, 6 or 9 fraction digits, and pulled scans carry "Z" texts. Comparisons go
// by milliseconds, read here the same way in every engine.

// Date's range; toISOString throws beyond it.
const MAX_DATE_MS = 8.64e15;

/** A finite number of milliseconds inside Date's range, else null. */
export function usableMs(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) && Math.abs(value) <= MAX_DATE_MS
    ? value
    : null;
}

/** The ISO text of a usable millisecond time, else null. */
export function isoFromMs(value: unknown): string | null {
  const ms = usableMs(value);
  return ms === null ? null : new Date(ms).toISOString();
}

const RFC3339 =
  /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$/;

/** Milliseconds of an RFC 3339 text (fractions past milliseconds dropped), else NaN. */
export function parseTimeMs(text: string | null | undefined): number {
  if (typeof text !== "string") return NaN;
  const match = RFC3339.exec(text);
  if (!match) return Date.parse(text);
  const [
    ,
    year,
    month,
    day,
    hour,
    minute,
    second,
    fraction,
    zulu,
    sign,
    offsetHours,
    offsetMinutes,
  ] = match;
  const ms = Number(((fraction ?? "") + "000").slice(0, 3));
  // setUTCFullYear, as Date.UTC reads years 0 to 99 as 1900 to 1999.
  const time = new Date(0);
  time.setUTCFullYear(Number(year), Number(month) - 1, Number(day));
  time.setUTCHours(Number(hour), Number(minute), Number(second), ms);
  const utc = time.getTime();
  if (zulu) return utc;
  const offset = (Number(offsetHours) * 60 + Number(offsetMinutes)) * 60_000;
  return sign === "+" ? utc - offset : utc + offset;
}
