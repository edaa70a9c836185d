// The storage category of a file by its extension, for the browser's storage block when no
// catalogue breakdown exists and for the workspace upload's breakdown.
import type { StorageCategoryKey } from "../../native/records";
import {
  PREVIEWABLE_IMAGE_EXTENSIONS,
  PREVIEWABLE_VIDEO_EXTENSIONS,
  RAW_PHOTO_EXTENSIONS,
} from "../previews/previewable";

export interface StorageCategory {
  key: StorageCategoryKey;
  label: string;
}

// In order: the first list that holds an extension wins.
const CATEGORY_LISTS: readonly (StorageCategory & { extensions: readonly string[] })[] = [
  {
    key: "images",
    label: "Images",
    extensions: [...PREVIEWABLE_IMAGE_EXTENSIONS, ...RAW_PHOTO_EXTENSIONS],
  },
  { key: "video", label: "Video", extensions: PREVIEWABLE_VIDEO_EXTENSIONS },
  {
    key: "archives",
    label: "Archives",
    extensions: ["zip", "rar", "7z", "tar", "gz", "dmg", "iso"],
  },
  { key: "audio", label: "Audio", extensions: ["mp3", "wav", "aif", "aiff", "flac", "m4a"] },
  {
    key: "documents",
    label: "Documents",
    extensions: ["pdf", "doc", "docx", "txt", "rtf", "csv", "xls", "xlsx", "ppt", "pptx"],
  },
  {
    key: "projects",
    label: "Projects",
    extensions: ["prproj", "aep", "psd", "ai", "indd", "fcpxml", "drp"],
  },
];

const OTHER: StorageCategory = { key: "other", label: "Other" };

const CATEGORY_BY_EXTENSION = new Map<string, StorageCategory>();
for (const { key, label, extensions } of CATEGORY_LISTS) {
  for (const extension of extensions) {
    if (!CATEGORY_BY_EXTENSION.has(extension)) CATEGORY_BY_EXTENSION.set(extension, { key, label });
  }
}

export function storageCategoryForExtension(extension: string | null | undefined): StorageCategory {
  if (!extension) return OTHER;
  return CATEGORY_BY_EXTENSION.get(extension.toLowerCase()) ?? OTHER;
}

export interface StorageCategoryTotal extends StorageCategory {
  bytes: number;
  fileCount: number;
  percent: number;
}

/** The bytes of files above 0 bytes per category, fed one entry at a time. */
export class StorageTotals {
  private readonly byKey = new Map<StorageCategoryKey, StorageCategoryTotal>();

  add(entry: { isDirectory: boolean; extension: string | null; sizeBytes: number }) {
    if (entry.isDirectory || !(entry.sizeBytes > 0)) return;
    const { key, label } = storageCategoryForExtension(entry.extension);
    const total = this.byKey.get(key);
    if (total) {
      total.bytes += entry.sizeBytes;
      total.fileCount += 1;
    } else {
      this.byKey.set(key, { key, label, bytes: entry.sizeBytes, fileCount: 1, percent: 0 });
    }
  }

  /** Largest first, equal bytes in first-seen order; none when there are no bytes. */
  categories(): StorageCategoryTotal[] {
    const categories = [...this.byKey.values()];
    const all = categories.reduce((sum, category) => sum + category.bytes, 0);
    if (all === 0) return [];
    return categories
      .sort((a, b) => b.bytes - a.bytes)
      .map((category) => ({ ...category, percent: (category.bytes / all) * 100 }));
  }
}
