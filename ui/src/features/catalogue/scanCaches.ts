// What the main window keeps of saved scans for its whole life: summaries, the first duplicate
// groups, and full scan results as JSON text (a drive-sized result is parsed only by the reader
// that needs it). A full result is the one a finished scan or a workspace pull handed over,
// else an older one from the interface store, else one built from the catalogue.
import type {
  CatalogueDuplicateGroup,
  CatalogueScanSummary,
  ScanResult,
} from "../../native/records";
import { onScansForgotten } from "../../state/scanHistoryChannel";

const summaries = new Map<string, CatalogueScanSummary>();
const duplicateGroups = new Map<string, CatalogueDuplicateGroup[]>();
const fullResults = new Map<string, string>();
// One catalogue read per scan even when two readers ask at once.
const fullResultReads = new Map<string, Promise<string | null>>();

export function cachedScanSummary(scanId: string): CatalogueScanSummary | undefined {
  return summaries.get(scanId);
}

export function rememberScanSummary(scanId: string, summary: CatalogueScanSummary) {
  summaries.set(scanId, summary);
}

export function cachedDuplicateGroups(scanId: string): CatalogueDuplicateGroup[] | undefined {
  return duplicateGroups.get(scanId);
}

export function rememberDuplicateGroups(scanId: string, groups: CatalogueDuplicateGroup[]) {
  duplicateGroups.set(scanId, groups);
}

/** `resultText`: a ScanResult's JSON text, entries first. */
export function rememberFullScanResult(scanId: string, resultText: string) {
  fullResults.set(scanId, resultText);
  fullResultReads.delete(scanId);
}

/** The full result's text when this window already holds it. */
export const keptFullScanResult = (scanId: string): string | undefined => fullResults.get(scanId);

export interface FullScanResultLoaders {
  /** An older interface's full result from its store, or null. */
  readStoredResult: (scanId: string) => Promise<ScanResult | null>;
  loadSummary: (scanId: string) => Promise<CatalogueScanSummary | null>;
  /** The JSON text of the scan's catalogue entries. */
  loadEntriesText: (scanId: string) => Promise<string>;
}

/** The full result's text, or null when the scan is not in the catalogue. */
export async function getFullScanResult(
  scanId: string,
  loaders: FullScanResultLoaders,
): Promise<string | null> {
  const kept = fullResults.get(scanId);
  if (kept !== undefined) return kept;
  let read = fullResultReads.get(scanId);
  if (!read) {
    read = readFullScanResult(scanId, loaders);
    fullResultReads.set(scanId, read);
    // A failed read is not remembered: the next reader tries again.
    read.then(
      (text) => {
        if (fullResultReads.get(scanId) !== read) return;
        fullResultReads.delete(scanId);
        if (text !== null) fullResults.set(scanId, text);
      },
      () => {
        if (fullResultReads.get(scanId) === read) fullResultReads.delete(scanId);
      },
    );
  }
  return read;
}

async function readFullScanResult(scanId: string, loaders: FullScanResultLoaders) {
  const stored = await loaders.readStoredResult(scanId).catch(() => null);
  if (stored) return JSON.stringify(stored);
  let summary = summaries.get(scanId);
  if (!summary) {
    const loaded = await loaders.loadSummary(scanId);
    if (!loaded) return null;
    summaries.set(scanId, loaded);
    summary = loaded;
  }
  return scanResultText(summary, await loaders.loadEntriesText(scanId));
}

/** A ScanResult's fields but its entries, as a saved scan's summary holds them. */
export function scanResultFields({ session }: CatalogueScanSummary): Omit<ScanResult, "entries"> {
  return {
    errors: [],
    rootPath: session.rootPath,
    rootTotalBytes: session.totalBytes,
    rootAvailableBytes: session.availableBytes,
    scannedAt: session.scannedAt,
    skippedEntries: session.skippedEntries,
  };
}

/** A ScanResult's text from a summary and the entries' text, without parsing the entries. */
export function scanResultText(summary: CatalogueScanSummary, entriesText: string): string {
  const rest = JSON.stringify(scanResultFields(summary));
  return `{"entries":${entriesText},${rest.slice(1)}`;
}

/** Forgets one scan: it was deleted, or saved again under the same id. */
function dropScanCaches(scanId: string) {
  summaries.delete(scanId);
  duplicateGroups.delete(scanId);
  fullResults.delete(scanId);
  fullResultReads.delete(scanId);
}

export function clearScanCaches() {
  summaries.clear();
  duplicateGroups.clear();
  fullResults.clear();
  fullResultReads.clear();
}

onScansForgotten((scanIds) => {
  if (scanIds === "all") clearScanCaches();
  else for (const id of scanIds) dropScanCaches(id);
});
