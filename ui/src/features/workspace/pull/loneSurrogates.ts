// A lone surrogate: JSON carries it, but the catalogue refuses every argument text holding one, and a
// pull that is never acknowledged would meet it again every time.
const LONE_SURROGATE = /\p{Cs}/u;

/** Whether a text, or any text or key within a list or object, holds a lone surrogate. */
export function holdsLoneSurrogate(value: unknown): boolean {
  if (typeof value === "string") return LONE_SURROGATE.test(value);
  if (Array.isArray(value)) return value.some(holdsLoneSurrogate);
  if (value !== null && typeof value === "object") {
    return Object.entries(value).some(
      ([key, item]) => LONE_SURROGATE.test(key) || holdsLoneSurrogate(item),
    );
  }
  return false;
}
