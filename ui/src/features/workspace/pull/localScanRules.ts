// What a pulled scan may replace. The catalogue replaces a saved scan of the same id or the
// same root byte for byte; a scan made here gives way only to a fuller and newer copy, never
// to its own cloud copy nor to an export cut short by the pull's entry limit.
import type { CatalogueScanSession, ScanResult } from "../../../native/records";
import type { DuplicateMark } from "../../../state/scanStore";
import { isPulledScanId } from "./exportRecords";
import { parseTimeMs } from "./pullTimes";

export type LocalScanCandidate = Pick<
  CatalogueScanSession,
  "id" | "rootPath" | "scannedAt" | "cloudScanId"
>;

/**
 * The scan made here that stays in place of the export, or null when the export is saved:
 * a scan made here under the same root stays unless the export is not its own cloud copy, is
 * complete and was scanned later.
 */
export function localScanKeptOverExport<T extends LocalScanCandidate>(
  cloudScanId: string,
  result: Pick<ScanResult, "rootPath" | "skippedEntries">,
  scanTimeMs: number,
  savedScans: Iterable<T>,
): T | null {
  for (const saved of savedScans) {
    if (isPulledScanId(saved.id) || saved.rootPath !== result.rootPath) continue;
    const replaces =
      saved.cloudScanId !== cloudScanId &&
      result.skippedEntries === 0 &&
      scanTimeMs > parseTimeMs(saved.scannedAt);
    if (!replaces) return saved;
  }
  return null;
}

/** The saved scans the catalogue replaces when it imports `scanId` under `rootPath`. */
export function scansReplacedByImport<T extends Pick<CatalogueScanSession, "id" | "rootPath">>(
  scanId: string,
  rootPath: string,
  savedScans: Iterable<T>,
): T[] {
  return [...savedScans].filter((saved) => saved.id !== scanId && saved.rootPath === rootPath);
}

/**
 * The duplicate marks of a pulled scan after it replaced others: their "ignored" marks join
 * (a later one over an earlier one of the same key), and the pulled scan's own marks stay
 * over both, as a re-pull keeps the marks made on the earlier copy.
 */
export function marksAfterReplacement(
  ownMarks: Readonly<Record<string, DuplicateMark>> | undefined,
  replacedMarks: readonly (Readonly<Record<string, DuplicateMark>> | undefined)[],
): Record<string, DuplicateMark> {
  const merged: Record<string, DuplicateMark> = {};
  for (const marks of replacedMarks) {
    for (const [key, mark] of Object.entries(marks ?? {})) {
      if (mark.status === "ignored") merged[key] = mark;
    }
  }
  return { ...merged, ...ownMarks };
}
