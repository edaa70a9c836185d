// The details panel's storage block: the drive's used and free space, its storage rows and
// the likely duplicate waste. A mounted drive's live totals beat the totals saved with the
// scan; a workspace scan gets a nominal drive large enough to hold what it indexed.
import type {
  CatalogueScanSession,
  CatalogueStorageCategory,
  MountedDrive,
} from "../../native/records";
import { exactDriveForPath, isVolumeRootPath } from "../../state/paths";
import { driveCapacityLevel, type DriveCapacityLevel } from "../catalogue/capacity";
import { StorageTotals } from "../catalogue/storageCategories";

export interface DriveStorageSummary {
  availableBytes: number;
  totalBytes: number;
  usedBytes: number;
  usedPercent: number;
}

export type DriveStorageLevel = DriveCapacityLevel;

export interface StorageRow {
  bytes: number;
  color: string;
  key: string;
  label: string;
  percent: number;
}

export const STORAGE_CATEGORY_COLORS: Readonly<Record<string, string>> = {
  archives: "#c084fc",
  audio: "#34d399",
  documents: "#a3a3a3",
  free: "#52525b",
  images: "#fb923c",
  other: "#f43f5e",
  projects: "#22c55e",
  video: "#60a5fa",
};

export const NO_STORAGE_ROWS_TEXT = "No file sizes available to summarize for this scan.";

const NOMINAL_WORKSPACE_DRIVE_BYTES = 500_000_000_000;
const WORKSPACE_PREFIX = "workspace://";

export function storageCategoryColor(key: string): string {
  return STORAGE_CATEGORY_COLORS[key] ?? STORAGE_CATEGORY_COLORS.other!;
}

export function driveStorageSummary(
  session: Pick<CatalogueScanSession, "rootPath" | "totalBytes" | "availableBytes">,
  indexedBytes: number,
  drives: readonly MountedDrive[],
): DriveStorageSummary | null {
  let total: number | null = null;
  let available: number | null = null;
  const drive = exactDriveForPath(session.rootPath, drives);
  if (drive) {
    total = drive.totalBytes;
    available = drive.availableBytes;
  } else if (isVolumeRootPath(session.rootPath, drives)) {
    total = session.totalBytes;
    available = session.availableBytes;
  }
  // A workspace root is never a mounted drive nor a volume root, so the totals it was saved
  // with are never read: it gets a nominal drive that holds what it indexed.
  if (session.rootPath.startsWith(WORKSPACE_PREFIX)) {
    if (total == null || available == null) {
      total = Math.max(total ?? 0, 4 * indexedBytes, NOMINAL_WORKSPACE_DRIVE_BYTES);
      available ??= Math.max(0, total - indexedBytes);
    }
  }
  if (total == null || !(total > 0) || available == null) return null;
  const availableBytes = Math.min(available, total);
  const usedBytes = total - availableBytes;
  return {
    availableBytes,
    totalBytes: total,
    usedBytes,
    usedPercent: Math.min((usedBytes / total) * 100, 100),
  };
}

export function driveStorageLevel(summary: DriveStorageSummary | null): DriveStorageLevel {
  return driveCapacityLevel(summary);
}

/** The widths, in percent, of the used and free bars. */
export function storageBarWidths(summary: DriveStorageSummary): { used: number; free: number } {
  const used = summary.usedPercent >= 98 ? 100 : Math.max(summary.usedPercent, 1);
  return { used, free: Math.max(100 - summary.usedPercent, 1) };
}

export const storageRowWidth = (row: StorageRow) => Math.max(row.percent, 1);

export function storageRowsFromBreakdown(
  breakdown: readonly CatalogueStorageCategory[],
): StorageRow[] {
  return breakdown.map((category) => ({
    bytes: category.bytes,
    color: storageCategoryColor(category.colorKey ?? category.key),
    key: category.key,
    label: category.label,
    percent: category.percent,
  }));
}

/** Rows from the files themselves: sizes above 0 by category, largest first. */
export function storageRowsFromEntries(
  entries: readonly { isDirectory: boolean; extension: string | null; sizeBytes: number }[],
): StorageRow[] {
  const totals = new StorageTotals();
  for (const entry of entries) totals.add(entry);
  return totals.categories().map(({ bytes, key, label, percent }) => ({
    bytes,
    color: storageCategoryColor(key),
    key,
    label,
    percent,
  }));
}

/** The waste as a share of the used bytes, else of the indexed bytes; 0 without either. */
export function duplicateWastePercent(
  wastedBytes: number,
  summary: DriveStorageSummary | null,
  indexedBytes: number,
): number {
  const used = summary && summary.usedBytes > 0 ? summary.usedBytes : indexedBytes;
  return used > 0 ? (wastedBytes / used) * 100 : 0;
}
